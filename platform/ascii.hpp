// Up-casing as DOS does it everywhere these programs need it (typed names and
// paths, settings-file keys, Y/N answers, name matching): the letters a-z
// only. Every other byte, the code page's accented letters included, stays.
#pragma once

#include <string>

namespace zev::ascii {

constexpr char upcase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline void upcaseInPlace(std::string& text) {
  for (char& c : text) c = upcase(c);
}

}  // namespace zev::ascii
