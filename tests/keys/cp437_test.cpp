/*
 * Checks the code page's glyph table in both directions and the ways of sending a glyph. Fixed
 * pairs of byte and character anchor the table; loops over the 256 bytes then hold appendGlyph,
 * the ready-made glyph sets and fromUnicode against toUnicode. UTF-8 output is decoded again and
 * compared as a character, not as bytes. The tests share no state and can run in any order.
 */
#include "platform/cp437.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/terminal_oracle.hpp"

namespace zev {
namespace {

// The glyph table only holds well-formed characters: each is one whole
// character, and nothing behind it.
char32_t decodeUtf8(const std::string& s) {
  const test::Utf8Char c = test::decodeUtf8(s, 0);
  EXPECT_EQ(c.fault, test::Utf8Char::Fault::None);
  EXPECT_EQ(c.length, s.size());
  return c.cp;
}

TEST(Cp437, KnownGlyphs) {
  const std::pair<std::uint8_t, char32_t> known[] = {
      {0x00, U' '},     {0x01, U'\u263A'}, {0x0D, U'\u266A'}, {0x1B, U'\u2190'},
      {0x1F, U'\u25BC'}, {0x20, U' '},     {0x41, U'A'},      {0x7E, U'~'},
      {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x82, U'\u00E9'}, {0x9E, U'\u20A7'},
      {0xB0, U'\u2591'}, {0xC9, U'\u2554'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'},
      {0xE6, U'\u00B5'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (auto [byte, glyph] : known) {
    SCOPED_TRACE(int{byte});
    EXPECT_EQ(cp437::toUnicode(byte), glyph);
    std::string utf8;
    cp437::appendGlyph(utf8, byte, true);
    EXPECT_EQ(decodeUtf8(utf8), glyph);
  }
}

TEST(Cp437, EveryByteHasItsOwnGlyphAndNoControlReachesTheTerminal) {
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const auto byte = static_cast<std::uint8_t>(b);
    const char32_t glyph = cp437::toUnicode(byte);
    // Rules out the C0 codes, DEL and the C1 range 0x80 to 0x9F, which a terminal could act on
    // instead of showing.
    EXPECT_TRUE(glyph >= 0x20 && glyph != 0x7F && !(glyph >= 0x80 && glyph <= 0x9F));
    // Byte 0 is left out because it shows as a space, as 0x20 does: its glyph would count as used
    // twice, and the way back from a space gives 0x20.
    if (b != 0) {
      EXPECT_TRUE(seen.insert(glyph).second) << "glyph used twice";
      EXPECT_EQ(cp437::fromUnicode(glyph), byte);
    }

    for (bool utf8 : {true, false}) {
      // The string starts non-empty, so the checks begin at index 1 and see only what appendGlyph
      // added.
      std::string out = "x";
      cp437::appendGlyph(out, byte, utf8);
      ASSERT_GT(out.size(), 1u);
      for (std::size_t i = 1; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        EXPECT_FALSE(c < 0x20 || c == 0x7F) << "control byte " << int{c};
        if (!utf8) {
          EXPECT_LT(c, 0x7F);
        }
      }
      if (utf8) {
        EXPECT_EQ(decodeUtf8(out.substr(1)), glyph);
      }
    }
  }
}

TEST(Cp437, PlainLocaleShowsAsciiAndQuestionMarks) {
  const std::pair<std::uint8_t, const char*> cases[] = {
      {0x00, "?"}, {0x1B, "?"}, {0x20, " "}, {0x41, "A"}, {0x7E, "~"}, {0x7F, "?"}, {0x82, "?"}};
  for (auto [byte, shown] : cases) {
    std::string out;
    cp437::appendGlyph(out, byte, false);
    EXPECT_EQ(out, shown) << int{byte};
  }
}

// The glyph sets of a UTF-8 and a plain locale, made by the compiler, send
// what the code page's own table says.
TEST(Cp437, TheUtf8AndPlainSetsSendEveryGlyphAsTheTableSays) {
  const cp437::GlyphSet utf8 = cp437::GlyphSet::utf8();
  const cp437::GlyphSet plain = cp437::GlyphSet::asciiOnly();
  EXPECT_TRUE(utf8.isUtf8());
  EXPECT_FALSE(plain.isUtf8());
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const auto byte = static_cast<std::uint8_t>(b);
    const char32_t glyph = cp437::toUnicode(byte);
    EXPECT_EQ(decodeUtf8(std::string(utf8.glyph(byte))), glyph);
    // In the plain set only glyphs from 0x20 to 0x7E go out as themselves: 0x41 sends A, while
    // 0x82, whose glyph is U+00E9, sends a question mark.
    EXPECT_EQ(plain.glyph(byte), glyph >= 0x20 && glyph < 0x7F ? std::string(1, static_cast<char>(glyph)) : "?");
    EXPECT_FALSE(utf8.typed(byte).has_value());
    EXPECT_FALSE(plain.typed(byte).has_value());
  }
  EXPECT_FALSE(utf8.singleByteInput());
  EXPECT_FALSE(plain.singleByteInput());
  EXPECT_EQ(utf8.upperGlyphsHeld(), 128);
  EXPECT_EQ(plain.upperGlyphsHeld(), 0);
}

TEST(Cp437, FromUnicode) {
  // Typed ASCII, control codes included, is itself rather than a glyph's byte.
  for (char32_t cp = 0; cp < 0x80; ++cp) EXPECT_EQ(cp437::fromUnicode(cp), cp);
  EXPECT_EQ(cp437::fromUnicode(U'\u263A'), 0x01);
  EXPECT_EQ(cp437::fromUnicode(U'\u00A0'), 0xFF);
  // Both ends of the C1 range, characters the page lacks and a value past U+10FFFF must give no
  // byte at all, rather than a substitute such as a question mark.
  for (char32_t missing : {U'\u0080', U'\u009F', U'\u00C0', U'\u20AC', U'\U0001F600', char32_t{0x110000}}) {
    EXPECT_EQ(cp437::fromUnicode(missing), std::nullopt) << std::hex << std::uint32_t{missing};
  }
}

}  // namespace
}  // namespace zev
