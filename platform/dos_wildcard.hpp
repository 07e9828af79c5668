// Name matching as the DOS file search does it, on names held as plain bytes.
#pragma once

#include <string_view>

#include "platform/ascii.hpp"

namespace zev::dos {

// Names compare as DOS compares them: up-cased, a-z only.
constexpr char foldCase(char c) { return ascii::upcase(c); }

bool equalsIgnoringCase(std::string_view a, std::string_view b);

bool hasWildcard(std::string_view pattern);

// "*" matches any run of bytes (also none), "?" exactly one; letters match in
// either case. A pattern ending ".*" also matches a name without any dot, so
// that "*.*" matches every name and "NIGHT.*" matches NIGHT, as on DOS.
bool matchesWildcard(std::string_view pattern, std::string_view name);

}  // namespace zev::dos
