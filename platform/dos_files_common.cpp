// What the file layer of every system does the same way and needs none of
// a system's calls for: the names tried for a new file and the search for
// one name. The opens of batch files and text files are shared too, over
// each system's calls: see dos_files_opens.hpp.
#include "platform/dos_files_common.hpp"

#include <span>
#include <string_view>

#include "platform/dos_files.hpp"

namespace zev::dos {

TemporaryLetters::TemporaryLetters(const Source& source, std::uint64_t seed) : source_(source) {
  std::random_device device;
  generator_.seed(static_cast<std::uint64_t>(device()) ^ seed);
}

std::string TemporaryLetters::next(std::size_t count) {
  if (source_) return source_(count);
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string letters;
  for (std::size_t i = 0; i < count; ++i) letters.push_back(kLetters[static_cast<std::size_t>(generator_() % kLetters.size())]);
  return letters;
}

// What the search saw is dropped on return; a caller that goes on to open the file uses the other
// overload and hands its FoundFile to the open.
bool FileSystem::findFile(std::string_view name) const {
  FoundFile found;
  return findFile(name, found);
}

// A batch of one: both spans cover a single element, so findFiles fills `found` in place, and the
// answer is read back from it.
bool FileSystem::findFile(std::string_view name, FoundFile& found) const {
  findFiles(std::span<const std::string_view>(&name, 1), std::span<FoundFile>(&found, 1));
  return found.found();
}

}  // namespace zev::dos
