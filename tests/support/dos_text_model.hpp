// The DOS text line rules written the plain way, over a whole string: the
// model the block-wise reader is held to by its tests and its fuzzer.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace zev::test {

inline std::vector<std::string> dosTextLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t end = bytes.find('\x1a');  // Ctrl-Z ends the file
  if (end == std::string::npos) end = bytes.size();
  std::size_t i = 0;
  while (i < end) {
    std::size_t cr = bytes.find('\r', i);
    if (cr == std::string::npos || cr > end) cr = end;
    lines.push_back(bytes.substr(i, std::min<std::size_t>(cr - i, 255)));
    i = cr;
    if (i < end && ++i < end && bytes[i] == '\n') ++i;
  }
  return lines;
}

}  // namespace zev::test
