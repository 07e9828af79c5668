// What the file layer of every system does the same way, with no I/O of its
// own: the order a search over many names takes, and the name a settings
// file is written under before it replaces the old one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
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

// What a folder holds under one exact name: nothing, an ordinary file (a
// link followed to one included), or anything else (a folder, a device, a
// FIFO, a dangling link).
enum class EntryKind { kNone, kOrdinary, kOther };

// Where the letters of a new file's hidden name come from: a test's source
// where one is set, random letters and digits otherwise.
class TemporaryLetters {
 public:
  using Source = std::function<std::string(std::size_t count)>;
  // `seed` varies the random letters between processes.
  TemporaryLetters(const Source& source, std::uint64_t seed);
  std::string next(std::size_t count);

 private:
  const Source& source_;
  std::mt19937_64 generator_;
};

// The end of the new file's name beside the old one: ".new-" and eight
// random letters and digits, so that two saves into one folder never meet.
inline constexpr std::size_t kTemporaryLetters = 8;
inline constexpr std::size_t kTemporarySuffixLength = std::string_view(".new-").size() + kTemporaryLetters;
inline std::string temporarySuffix(TemporaryLetters& letters) { return ".new-" + letters.next(kTemporaryLetters); }
// How many names are tried before a create that always meets an existing
// file gives up.
inline constexpr int kTemporaryNameAttempts = 100;

}  // namespace zev::dos
