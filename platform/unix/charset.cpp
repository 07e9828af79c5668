#include "platform/unix/charset.hpp"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

namespace zev {

namespace {

// A set's name as glibc compares them: case and punctuation aside, so that
// "UTF-8", "utf8" and "UTF_8" are one name.
std::string plainName(std::string_view name) {
  std::string plain;
  for (const char c : name) {
    if (c >= 'A' && c <= 'Z')
      plain.push_back(static_cast<char>(c + 32));
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      plain.push_back(c);
  }
  return plain;
}

// The codeset part of a locale name ("de_DE.UTF-8@euro" -> "UTF-8").
std::string_view codesetInName(std::string_view locale) {
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view codeset = locale.substr(dot + 1);
  return codeset.substr(0, codeset.find('@'));
}

std::string utf32(char32_t cp) {
  std::string bytes(4, '\0');
  for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<char>((cp >> (8 * i)) & 0xFF);
  return bytes;
}

char32_t fromUtf32(const std::string& bytes) {
  char32_t cp = 0;
  for (std::size_t i = 4; i-- > 0;) cp = (cp << 8) | static_cast<unsigned char>(bytes[i]);
  return cp;
}

constexpr std::string_view kNoCharacter = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::uint8_t kEscape = 0x1B;
// The longest character of any set the C library has (GB18030 and UTF-8
// take four bytes); a tail that grows past it is no character.
constexpr std::size_t kLongestCharacter = 8;

}  // namespace

Iconv::Iconv(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}

Iconv::~Iconv() {
  if (ok()) ::iconv_close(cd_);
}

bool Iconv::ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

int Iconv::convert(std::string_view in, std::string& out) {
  ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  char buffer[32];
  char* inPointer = const_cast<char*>(in.data());
  std::size_t inLeft = in.size();
  char* outPointer = buffer;
  std::size_t outLeft = sizeof buffer;
  if (::iconv(cd_, &inPointer, &inLeft, &outPointer, &outLeft) == static_cast<std::size_t>(-1))
    return errno == E2BIG ? EILSEQ : errno;
  if (inLeft != 0) return EILSEQ;
  // Back to the initial shift state, for the stateful sets.
  if (::iconv(cd_, nullptr, nullptr, &outPointer, &outLeft) == static_cast<std::size_t>(-1)) return EILSEQ;
  out.assign(buffer, static_cast<std::size_t>(outPointer - buffer));
  return 0;
}

LocaleCharset LocaleCharset::ofCodeset(std::string_view codeset) {
  const std::string plain = plainName(codeset);
  if (plain == "utf8") return {Kind::Utf8, "UTF-8"};
  // The C locale's set under the names the C libraries give it.
  if (plain.empty() || plain == "ansix341968" || plain == "usascii" || plain == "ascii" ||
      plain == "646" || plain == "iso646us")
    return {Kind::Ascii, "ANSI_X3.4-1968"};
  return {Kind::Other, std::string(codeset)};
}

LocaleCharset localeCharset(const dos::Environment& environment) {
  std::string locale = "C";
  if (environment) {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const std::optional<std::string> value = environment(variable);
      if (value && !value->empty()) {
        locale = *value;
        break;
      }
    }
  }
  // The usual answers need no look-up at all: a locale named UTF-8 is in
  // UTF-8 whether it is installed here or not, and C is C.
  if (locale == "C" || locale == "POSIX") return {LocaleCharset::Kind::Ascii, "ANSI_X3.4-1968"};
  const std::string_view named = codesetInName(locale);
  if (plainName(named) == "utf8") return {LocaleCharset::Kind::Utf8, "UTF-8"};
  // Looked up without setlocale, so that nothing process-wide changes.
  if (const locale_t loaded = ::newlocale(LC_CTYPE_MASK, locale.c_str(), static_cast<locale_t>(nullptr))) {
    const LocaleCharset charset = LocaleCharset::ofCodeset(::nl_langinfo_l(CODESET, loaded));
    ::freelocale(loaded);
    return charset;
  }
  const LocaleCharset charset = LocaleCharset::ofCodeset(named);
  if (charset.kind == LocaleCharset::Kind::Other && !Iconv(charset.codeset.c_str(), "UTF-8").ok())
    return {LocaleCharset::Kind::Ascii, "ANSI_X3.4-1968"};
  return charset;
}

cp437::GlyphSet glyphSetOf(const LocaleCharset& charset) {
  switch (charset.kind) {
    case LocaleCharset::Kind::Utf8: return cp437::GlyphSet::utf8();
    case LocaleCharset::Kind::Ascii: return cp437::GlyphSet::asciiOnly();
    case LocaleCharset::Kind::Other: break;
  }
  const std::string& codeset = charset.codeset;
  Iconv toSet(codeset.c_str(), "UTF-32LE");
  Iconv fromSet("UTF-32LE", codeset.c_str());
  if (!toSet.ok() || !fromSet.ok()) return cp437::GlyphSet::asciiOnly();

  // A set of one byte per character: every byte 0x80-0xFF converts alone or
  // is no character at all. A byte that starts a longer character does not.
  bool singleByte = true;
  std::array<std::optional<char32_t>, 128> typed{};
  std::string out;
  for (std::size_t i = 0; i < 128 && singleByte; ++i) {
    const int error = fromSet.convert(std::string(1, static_cast<char>(0x80 + i)), out);
    if (error == 0 && out.size() == 4)
      typed[i] = fromUtf32(out);
    else if (error == EINVAL)
      singleByte = false;
  }
  const auto encode = [&toSet](char32_t cp) {
    std::string bytes;
    return toSet.convert(utf32(cp), bytes) == 0 ? bytes : std::string();
  };
  // A set without characters above 0x7F says nothing about those bytes: the
  // terminal most likely sends UTF-8 then. A set of longer characters has
  // its keys turned into UTF-8 before the decoder sees them.
  const bool anyUpper = std::any_of(typed.begin(), typed.end(), [](const auto& cp) { return cp.has_value(); });
  if (!singleByte || !anyUpper) return cp437::GlyphSet::fromConverter(encode, nullptr);
  return cp437::GlyphSet::fromConverter(encode, [&typed](std::uint8_t byte) { return typed[byte - 0x80u]; });
}

cp437::GlyphSet glyphSetOfCodeset(const std::string& codeset) {
  return glyphSetOf(LocaleCharset::ofCodeset(codeset));
}

TerminalCharset terminalCharsetOf(const LocaleCharset& charset) {
  TerminalCharset terminal{glyphSetOf(charset), KeyTranscoder()};
  if (!terminal.glyphs.singleByteInput()) terminal.keys = KeyTranscoder::forCharset(charset);
  return terminal;
}

KeyTranscoder::KeyTranscoder() = default;
KeyTranscoder::~KeyTranscoder() = default;
KeyTranscoder::KeyTranscoder(KeyTranscoder&&) noexcept = default;
KeyTranscoder& KeyTranscoder::operator=(KeyTranscoder&&) noexcept = default;

KeyTranscoder KeyTranscoder::forCharset(const LocaleCharset& charset) {
  KeyTranscoder transcoder;
  if (charset.kind != LocaleCharset::Kind::Other) return transcoder;
  auto converter = std::make_unique<Iconv>("UTF-8", charset.codeset.c_str());
  if (!converter->ok()) return transcoder;
  // Only a set where some byte starts a longer character needs it; the
  // single-byte sets are read by the decoder through the glyph set's table.
  std::string out;
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    if (converter->convert(std::string(1, static_cast<char>(byte)), out) == EINVAL) {
      transcoder.converter_ = std::move(converter);
      break;
    }
  }
  return transcoder;
}

void KeyTranscoder::clear() {
  tail_.clear();
  afterEscape_ = false;
  afterCsi_ = false;
  rawLeft_ = 0;
}

void KeyTranscoder::transcode(std::string_view typed, std::string& out) {
  if (!converter_) {
    out.append(typed);
    return;
  }
  for (const char c : typed) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (rawLeft_ > 0) {
      // Button and position of a mouse report are bytes of any value, which
      // the decoder counts as they came.
      --rawLeft_;
      out.push_back(c);
      continue;
    }
    if (afterCsi_ && tail_.empty()) {
      afterCsi_ = false;
      if (byte == 'M') rawLeft_ = 3;
    }
    if (afterEscape_ && tail_.empty()) {
      afterEscape_ = false;
      afterCsi_ = byte == '[';
    }
    feedText(byte, out);
  }
}

void KeyTranscoder::feedText(std::uint8_t byte, std::string& out) {
  if (tail_.empty()) {
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte));
      afterEscape_ = byte == kEscape;
      return;
    }
  } else if (byte < 0x20 || byte == 0x7F) {
    // No set the C library has puts a control byte inside a character:
    // the character was cut short, and the control counts by itself.
    tail_.clear();
    out.append(kNoCharacter);
    feedText(byte, out);
    return;
  }
  tail_.push_back(static_cast<char>(byte));
  convertTail(out);
}

void KeyTranscoder::convertTail(std::string& out) {
  std::string converted;
  const int error = converter_->convert(tail_, converted);
  if (error == 0) {
    out.append(converted);
    tail_.clear();
    return;
  }
  if (error == EINVAL && tail_.size() < kLongestCharacter) return;  // more to come
  // The first byte starts no character: it types nothing, and the bytes
  // after it count afresh (an "a" after a lone lead byte is still an "a").
  const std::string rest = tail_.substr(1);
  tail_.clear();
  out.append(kNoCharacter);
  for (const char c : rest) feedText(static_cast<std::uint8_t>(c), out);
}

}  // namespace zev
