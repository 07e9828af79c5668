// Code page 437: every byte of a cell has a glyph, control bytes included.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// The glyphs in the terminal's character set, and typed bytes back to cell
// bytes: a table decided once at start. Nothing it sends is a control byte,
// nor one of the C1 controls that open a sequence or a string.
class GlyphSet {
 public:
  // Every glyph as UTF-8; typed characters decoded as UTF-8.
  static GlyphSet utf8();
  // Printable ASCII as it is, everything else as "?".
  static GlyphSet asciiOnly();
  // A set described by a converter: `encode` gives the bytes of a code point
  // in the set (empty when the set lacks it); `decode`, for a set of one byte
  // per character, what a typed byte 0x80-0xFF stands for (no decoder: typed
  // bytes are read as UTF-8).
  using Encoder = std::function<std::string(char32_t)>;
  using Decoder = std::function<std::optional<char32_t>(std::uint8_t)>;
  static GlyphSet fromConverter(const Encoder& encode, const Decoder& decode);

  bool isUtf8() const { return utf8_; }
  // Whether typed bytes 0x80-0xFF are characters of one byte each.
  bool singleByteInput() const { return singleByte_; }
  std::string_view glyph(std::uint8_t byte) const {
    return {bytes_[byte].data(), length_[byte]};
  }
  void append(std::string& out, std::uint8_t byte) const { out += glyph(byte); }
  // The cell byte a typed byte 0x80-0xFF of a single-byte set stands for,
  // when code page 437 holds it and it is printable.
  std::optional<std::uint8_t> typed(std::uint8_t byte) const;
  // How many of the cell bytes 128-255 are sent as their own glyph.
  int upperGlyphsHeld() const;

 private:
  GlyphSet() = default;
  void set(std::size_t byte, std::string_view bytes);

  std::array<std::array<char, 4>, 256> bytes_{};
  std::array<std::uint8_t, 256> length_{};
  std::array<std::int16_t, 128> typed_{};  // -1: no character
  bool utf8_ = false;
  bool singleByte_ = false;
};

}  // namespace zev::cp437
