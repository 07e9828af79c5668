// Code page 437: every byte of a cell has a glyph, control bytes included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zev::cp437 {

// The glyph of a byte as a Unicode code point; 0 shows as a blank.
char32_t toUnicode(std::uint8_t byte);

// The byte whose glyph is `cp`, if code page 437 holds it.
std::optional<std::uint8_t> fromUnicode(char32_t cp);

// Appends `cp` encoded as UTF-8.
void appendUtf8(std::string& out, char32_t cp);

// Appends the glyph of `byte` as UTF-8, or, when `utf8` is false, the byte
// itself if it is printable ASCII and "?" otherwise.
void appendGlyph(std::string& out, std::uint8_t byte, bool utf8);

}  // namespace zev::cp437
