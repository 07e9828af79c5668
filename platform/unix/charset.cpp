#include "platform/unix/charset.hpp"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <optional>

namespace zev {

namespace {

bool isUtf8Name(const std::string& codeset) {
  std::string name;
  for (const char c : codeset)
    if (c != '-' && c != '_') name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return name == "UTF8";
}

// One conversion descriptor, closed on every way out.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) ::iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // The whole of `in` converted, or nothing when any of it cannot be.
  std::optional<std::string> convert(const std::string& in) {
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state
    std::string out(16, '\0');
    char* inPointer = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char* outPointer = out.data();
    std::size_t outLeft = out.size();
    if (::iconv(cd_, &inPointer, &inLeft, &outPointer, &outLeft) == static_cast<std::size_t>(-1) ||
        inLeft != 0)
      return std::nullopt;
    // Back to the initial shift state, for sets that have one.
    if (::iconv(cd_, nullptr, nullptr, &outPointer, &outLeft) == static_cast<std::size_t>(-1))
      return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
  }

 private:
  iconv_t cd_;
};

std::string utf32(char32_t cp) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>((cp >> (8 * i)) & 0xFF);
  return bytes;
}

}  // namespace

cp437::GlyphSet glyphSetOfCodeset(const std::string& codeset) {
  if (isUtf8Name(codeset)) return cp437::GlyphSet::utf8();
  Converter toSet(codeset.c_str(), "UTF-32LE");
  Converter fromSet("UTF-32LE", codeset.c_str());
  if (!toSet.ok() || !fromSet.ok()) return cp437::GlyphSet::asciiOnly();

  // A set of one byte per character: every byte 0x80-0xFF converts alone or
  // is no character at all. A byte that starts a longer character does not.
  bool singleByte = true;
  std::array<std::optional<char32_t>, 128> typed{};
  for (std::size_t i = 0; i < 128 && singleByte; ++i) {
    const std::string byte(1, static_cast<char>(0x80 + i));
    const std::optional<std::string> out = fromSet.convert(byte);
    if (out && out->size() == 4) {
      char32_t cp = 0;
      for (int k = 3; k >= 0; --k) cp = (cp << 8) | static_cast<unsigned char>((*out)[static_cast<std::size_t>(k)]);
      typed[i] = cp;
    } else if (!out && errno == EINVAL) {
      singleByte = false;
    }
  }
  const auto encode = [&toSet](char32_t cp) { return toSet.convert(utf32(cp)).value_or(""); };
  // A set without characters above 0x7F (ASCII, the C locale) says nothing
  // about those bytes: the terminal most likely sends UTF-8 then.
  const bool anyUpper = std::any_of(typed.begin(), typed.end(), [](const auto& cp) { return cp.has_value(); });
  if (!singleByte || !anyUpper) return cp437::GlyphSet::fromConverter(encode, nullptr);
  return cp437::GlyphSet::fromConverter(
      encode, [&typed](std::uint8_t byte) { return typed[byte - 0x80u]; });
}

std::string localeCodeset() {
  if (std::setlocale(LC_CTYPE, "") == nullptr) return "ANSI_X3.4-1968";
  const char* codeset = ::nl_langinfo(CODESET);
  return codeset != nullptr ? codeset : "ANSI_X3.4-1968";
}

}  // namespace zev
