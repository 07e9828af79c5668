// What the file layer of every system does the same way, with no I/O of its
// own: the order a search over many names takes, and the name a settings
// file is written under before it replaces the old one.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace zev::dos {

// Searches that wait on the same folder share one pass over it: `pass(dir,
// searches)` is called once for each folder, in the order the folders first
// come in `waiting`, with every search that waits on it in their order.
template <class Search, class FolderOf, class Pass>
void passOncePerFolder(std::vector<Search*> waiting, FolderOf folderOf, Pass pass) {
  while (!waiting.empty()) {
    const auto dir = folderOf(*waiting.front());
    std::vector<Search*> here;
    std::vector<Search*> later;
    for (Search* search : waiting) (folderOf(*search) == dir ? here : later).push_back(search);
    pass(dir, here);
    waiting.swap(later);
  }
}

// The end of the new file's name beside the old one: ".new-" and eight
// random letters and digits, so that two saves into one folder never meet.
inline constexpr std::size_t kTemporarySuffixLength = 5 + 8;
std::string temporarySuffix(std::mt19937_64& generator);
// `count` random small letters and digits.
std::string randomLetters(std::mt19937_64& generator, std::size_t count);
// How many names are tried before a create that always meets an existing
// file gives up.
inline constexpr int kTemporaryNameAttempts = 100;

}  // namespace zev::dos
