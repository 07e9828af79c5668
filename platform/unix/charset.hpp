// The locale's character set as a glyph table, through the C library's
// character-set conversion (iconv), decided once at start.
#pragma once

#include <string>

#include "platform/cp437.hpp"

namespace zev {

// The table for character set `codeset` (as nl_langinfo names it: "UTF-8",
// "ISO-8859-1", "KOI8-R" ...). A set the C library cannot convert to gets
// printable ASCII only.
cp437::GlyphSet glyphSetOfCodeset(const std::string& codeset);

// The character set of the environment's locale (LC_ALL, LC_CTYPE, LANG).
std::string localeCodeset();

}  // namespace zev
