// The locale's character set: decided once from the environment, and the one
// answer the screen (glyphs), the keys (typed bytes) and the file names all
// take, so that a typed "é" the entry shows is the "é" the file is named with.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/cp437.hpp"
#include "platform/dos_names.hpp"

namespace zev {

// One iconv conversion descriptor, closed on every way out, for a character
// or two at a time.
class Iconv {
 public:
  Iconv(const char* to, const char* from);
  ~Iconv();
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const;

  // Converts the whole of `in` (a few characters) into `out`, from the
  // initial shift state back to it. 0 on success, else an errno value:
  // EINVAL for input that ends inside a character, EILSEQ for input that is
  // no character or has none in the other set.
  int convert(std::string_view in, std::string& out);

 private:
  iconv_t cd_;
};

struct LocaleCharset {
  enum class Kind : std::uint8_t {
    Utf8,   // glyphs, keys and names in UTF-8: no table at all
    Ascii,  // the C locale: printable ASCII out, "?" for the rest, ASCII names;
            // typed bytes above 0x7F are still read as UTF-8, the terminal's
            // most likely set when no locale says otherwise
    Other,  // a set the C library converts (Latin-1, KOI8-R, GB18030, EUC-JP ...)
  };
  Kind kind = Kind::Ascii;
  // As iconv takes it ("KOI8-R", "GB18030"); meaningful for Other only.
  std::string codeset;

  // The kind of a set named as nl_langinfo(CODESET) names it.
  static LocaleCharset ofCodeset(std::string_view codeset);
};

// The set of the locale the environment names for character types: LC_ALL,
// else LC_CTYPE, else LANG (empty values count as unset), "C" when none is
// set. A locale that is installed answers with its own set. One that is not
// (named by another machine, over SSH) is taken at its word: the set its
// name gives ("xx_QA.UTF-8" is UTF-8), when the C library knows that set;
// otherwise it is the C locale, where a failed setlocale would leave it.
// Nothing process-wide changes: the C library's own locale stays "C".
LocaleCharset localeCharset(const dos::Environment& environment);

// The screen's glyphs in `charset`: UTF-8 and ASCII without any conversion;
// another set through iconv, once.
cp437::GlyphSet glyphSetOf(const LocaleCharset& charset);

// The same for a set named as nl_langinfo(CODESET) names it. A set the C
// library cannot convert to gets printable ASCII only.
cp437::GlyphSet glyphSetOfCodeset(const std::string& codeset);

// Typed bytes of a set of more than one byte per character turned into UTF-8
// for the key decoder, which reads UTF-8 (and, through the glyph set, the
// single-byte sets) itself. ASCII bytes and escape sequences pass as they
// are; a character split between two reads is held until its last byte
// comes; a byte that is no character of the set becomes U+FFFD, which types
// nothing. A default-made one passes every byte through.
class KeyTranscoder {
 public:
  KeyTranscoder();
  ~KeyTranscoder();
  KeyTranscoder(KeyTranscoder&&) noexcept;
  KeyTranscoder& operator=(KeyTranscoder&&) noexcept;

  // The transcoder `charset` needs: one that passes everything through
  // unless the set has characters of more than one byte.
  static KeyTranscoder forCharset(const LocaleCharset& charset);

  bool passesThrough() const { return !converter_; }
  // Appends to `out` the UTF-8 for `typed`, less a tail held for later.
  void transcode(std::string_view typed, std::string& out);
  // Forgets a held tail (typed-ahead keys are dropped).
  void clear();

 private:
  void feedText(std::uint8_t byte, std::string& out);
  void convertTail(std::string& out);

  std::unique_ptr<Iconv> converter_;  // the set to UTF-8
  std::string tail_;       // the bytes of a character not complete yet
  bool afterEscape_ = false;
  bool afterCsi_ = false;  // ESC [ so far: an "M" starts a mouse report
  int rawLeft_ = 0;        // bytes of an old-style mouse report: any value
};

// What the terminal device takes of the set: the glyphs for the screen and
// the transcoder for the keys, the second only where the glyph set's look at
// the set found characters of more than one byte.
struct TerminalCharset {
  cp437::GlyphSet glyphs;
  KeyTranscoder keys;
};
TerminalCharset terminalCharsetOf(const LocaleCharset& charset);

}  // namespace zev
