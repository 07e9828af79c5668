#include "platform/cp437.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace zev::cp437 {
namespace {

// The IBM PC character set as the video card draws it: the control bytes have
// pictures too, because a DOS text screen shows whatever byte sits in a cell.
constexpr std::array<char32_t, 256> kGlyphs = [] {
  std::array<char32_t, 256> glyphs{};
  constexpr char32_t kLow[32] = {
      0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
      0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
      0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
      0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
  };
  constexpr char32_t kHigh[128] = {
      0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
      0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
      0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
      0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
      0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
      0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
      0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
      0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
      0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
      0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
      0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
      0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
      0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
      0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
      0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
      0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
  };
  for (std::size_t i = 0; i < 32; ++i) glyphs[i] = kLow[i];
  for (std::size_t i = 32; i < 127; ++i) glyphs[i] = static_cast<char32_t>(i);
  glyphs[127] = 0x2302;
  for (std::size_t i = 0; i < 128; ++i) glyphs[128 + i] = kHigh[i];
  return glyphs;
}();

// Code point -> byte for every glyph outside ASCII, sorted for a binary search.
// Only bytes 1-31, 127 and 128-255 have such glyphs.
constexpr std::size_t kNonAsciiGlyphs = 31 + 1 + 128;
constexpr auto kByGlyph = [] {
  std::array<std::pair<char32_t, std::uint8_t>, kNonAsciiGlyphs> table{};
  std::size_t n = 0;
  for (std::size_t b = 1; b < 256; ++b) {
    if (b >= 32 && b < 127) continue;
    table[n++] = {kGlyphs[b], static_cast<std::uint8_t>(b)};
  }
  std::sort(table.begin(), table.end());
  return table;
}();


// KOI8-R keeps its box drawing at 0x80-0x9F, where ISO 2022 puts the C1
// controls; a terminal set up for KOI8-R shows them as glyphs. Six of them
// never go out, though: on a terminal that does act on C1 controls (the
// Linux console reads 0x9B as CSI) they would open a sequence or a string
// and swallow what follows.
constexpr bool isStringOrSequenceControl(unsigned char byte) {
  return byte == 0x90 || byte == 0x98 || byte == 0x9B || byte == 0x9D || byte == 0x9E ||
         byte == 0x9F;
}

}  // namespace

char32_t toUnicode(std::uint8_t byte) { return kGlyphs[byte]; }

std::optional<std::uint8_t> fromUnicode(char32_t cp) {
  // Typed ASCII is itself: a keyboard sends 0x41 for "A", and a control code
  // arriving as a code point means that control, not its picture's byte.
  if (cp < 0x80) return static_cast<std::uint8_t>(cp);
  auto it = std::lower_bound(kByGlyph.begin(), kByGlyph.end(), cp,
                             [](const auto& entry, char32_t key) { return entry.first < key; });
  if (it == kByGlyph.end() || it->first != cp) return std::nullopt;
  return it->second;
}

void appendGlyph(std::string& out, std::uint8_t byte, bool utf8) {
  if (utf8) {
    appendUtf8(out, kGlyphs[byte]);
  } else if (byte >= 32 && byte < 127) {
    out += static_cast<char>(byte);
  } else {
    out += '?';
  }
}

void GlyphSet::set(std::size_t byte, std::string_view bytes) {
  length_[byte] = static_cast<std::uint8_t>(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes_[byte][i] = bytes[i];
}

// The two sets start-up needs most are made by the compiler: a run in a
// UTF-8 or C locale builds no table.
GlyphSet GlyphSet::utf8() {
  static constexpr GlyphSet kUtf8 = [] {
    GlyphSet set;
    set.utf8_ = true;
    for (std::size_t b = 0; b < 256; ++b) {
      const char32_t cp = kGlyphs[b];
      auto& out = set.bytes_[b];
      std::uint8_t length = 0;
      if (cp < 0x80) {
        out[length++] = static_cast<char>(cp);
      } else if (cp < 0x800) {
        out[length++] = static_cast<char>(0xC0 | (cp >> 6));
        out[length++] = static_cast<char>(0x80 | (cp & 0x3F));
      } else {  // no glyph of the code page lies past U+FFFF
        out[length++] = static_cast<char>(0xE0 | (cp >> 12));
        out[length++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[length++] = static_cast<char>(0x80 | (cp & 0x3F));
      }
      set.length_[b] = length;
    }
    for (auto& typed : set.typed_) typed = -1;
    return set;
  }();
  return kUtf8;
}

GlyphSet GlyphSet::asciiOnly() {
  // Typed bytes stay UTF-8: in the C locale the terminal most likely speaks
  // it, and ASCII itself says nothing about bytes above 0x7F.
  static constexpr GlyphSet kAscii = [] {
    GlyphSet set;
    for (std::size_t b = 0; b < 256; ++b) {
      const char32_t cp = kGlyphs[b];
      set.bytes_[b][0] = cp >= 0x20 && cp < 0x7F ? static_cast<char>(cp) : '?';
      set.length_[b] = 1;
    }
    for (auto& typed : set.typed_) typed = -1;
    return set;
  }();
  return kAscii;
}

GlyphSet GlyphSet::fromConverter(const Encoder& encode, const Decoder& decode) {
  GlyphSet set;
  for (std::size_t b = 0; b < 256; ++b) {
    const char32_t cp = kGlyphs[b];
    if (cp >= 0x20 && cp < 0x7F) {
      set.set(b, std::string(1, static_cast<char>(cp)));
      continue;
    }
    std::string bytes = encode(cp);
    const bool safe =
        !bytes.empty() && bytes.size() <= 4 && std::none_of(bytes.begin(), bytes.end(), [](char c) {
          const auto u = static_cast<unsigned char>(c);
          return u < 0x20 || u == 0x7F || isStringOrSequenceControl(u);
        });
    set.set(b, safe ? std::string_view(bytes) : std::string_view("?"));
  }
  set.typed_.fill(-1);
  set.singleByte_ = static_cast<bool>(decode);
  for (std::size_t i = 0; i < 128 && decode; ++i) {
    const std::optional<char32_t> cp = decode(static_cast<std::uint8_t>(0x80 + i));
    if (!cp) continue;
    const std::optional<std::uint8_t> cell = fromUnicode(*cp);
    if (cell && *cell >= 32 && *cell != 127) set.typed_[i] = *cell;
  }
  return set;
}

std::optional<std::uint8_t> GlyphSet::typed(std::uint8_t byte) const {
  if (byte < 0x80 || typed_[byte - 0x80] < 0) return std::nullopt;
  return static_cast<std::uint8_t>(typed_[byte - 0x80]);
}

int GlyphSet::upperGlyphsHeld() const {
  int held = 0;
  for (std::size_t b = 128; b < 256; ++b) held += glyph(static_cast<std::uint8_t>(b)) != "?";
  return held;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace zev::cp437
