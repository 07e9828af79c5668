// The wildcard matcher against a plain recursive definition of the same
// rules, on a pattern and a name taken from the input (split at the first NUL).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_wildcard.hpp"

namespace {

// matches[p][n]: pattern from p matches name from n.
bool reference(std::string_view pattern, std::string_view name) {
  std::vector<std::vector<char>> table(pattern.size() + 1, std::vector<char>(name.size() + 1, 0));
  table[pattern.size()][name.size()] = 1;
  for (std::size_t p = pattern.size(); p-- > 0;) {
    for (std::size_t n = name.size() + 1; n-- > 0;) {
      if (pattern[p] == '*') {
        table[p][n] = table[p + 1][n] || (n < name.size() && table[p][n + 1]);
      } else if (n < name.size()) {
        const bool same = pattern[p] == '?' || zev::dos::foldCase(pattern[p]) == zev::dos::foldCase(name[n]);
        table[p][n] = same && table[p + 1][n + 1];
      }
    }
  }
  return table[0][0] != 0;
}

bool referenceWithDotRule(std::string_view pattern, std::string_view name) {
  if (reference(pattern, name)) return true;
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
         name.find('.') == std::string_view::npos && reference(pattern.substr(0, pattern.size() - 2), name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  if (split == std::string_view::npos) return 0;
  const std::string_view pattern = input.substr(0, std::min<std::size_t>(split, 79));
  std::string_view name = input.substr(split + 1);
  if (name.size() > 255) name = name.substr(0, 255);
  if (zev::dos::matchesWildcard(pattern, name) != referenceWithDotRule(pattern, name)) std::abort();
  return 0;
}
