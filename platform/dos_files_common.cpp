#include "platform/dos_files_common.hpp"

#include <span>
#include <string_view>

#include "platform/dos_files.hpp"

namespace zev::dos {

std::string randomLetters(std::mt19937_64& generator, std::size_t count) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string letters;
  for (std::size_t i = 0; i < count; ++i) letters.push_back(kLetters[generator() % (sizeof kLetters - 1)]);
  return letters;
}

std::string temporarySuffix(std::mt19937_64& generator) { return ".new-" + randomLetters(generator, 8); }

bool FileSystem::findFile(std::string_view name) const {
  FoundFile found;
  return findFile(name, found);
}

bool FileSystem::findFile(std::string_view name, FoundFile& found) const {
  findFiles(std::span<const std::string_view>(&name, 1), std::span<FoundFile>(&found, 1));
  return found.found();
}

}  // namespace zev::dos
