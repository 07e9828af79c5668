// Feeds arbitrary typed bytes of a locale's multi-byte set through the key
// transcoder that turns them into UTF-8 for the key decoder: however the
// terminal's reads cut the bytes, the same UTF-8 must come out; every ASCII
// control byte (Enter, Esc, Backspace, Ctrl-C's byte) must come out as it
// was, in its place among the others, whatever character it cut short; after
// a clear nothing typed before counts; and the decoder behind it must still
// read an Enter typed at the end as Enter.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_decoder.hpp"
#include "platform/unix/charset.hpp"

namespace {

using zev::Key;
using zev::KeyDecoder;
using zev::KeyTranscoder;
using zev::LocaleCharset;

void check(bool holds) {
  if (!holds) std::abort();
}

// The multi-byte sets a glibc locale can have, each with its own lead and
// trail ranges (GB18030's four-byte characters with digits in them, EUC-JP's
// three-byte ones, Big5's and GBK's trail bytes in the ASCII range).
constexpr const char* kCodesets[8] = {"GB18030", "EUC-JP", "BIG5",   "BIG5-HKSCS",
                                      "GBK",     "EUC-KR", "EUC-TW", "GB2312"};

struct Charset {
  LocaleCharset charset;
  zev::cp437::GlyphSet glyphs;
};

const Charset& charsetOf(std::size_t index) {
  static const std::vector<Charset> charsets = [] {
    std::vector<Charset> all;
    for (const char* codeset : kCodesets) {
      LocaleCharset charset = LocaleCharset::ofCodeset(codeset);
      // A C library without the set cannot run this target meaningfully.
      check(!KeyTranscoder::forCharset(charset).passesThrough());
      all.push_back(Charset{charset, zev::glyphSetOf(charset)});
    }
    return all;
  }();
  return charsets[index];
}

bool isControl(char c) {
  const auto byte = static_cast<std::uint8_t>(c);
  return byte < 0x20 || byte == 0x7F;
}

std::string controlsOf(std::string_view bytes) {
  std::string controls;
  for (const char c : bytes)
    if (isControl(c)) controls.push_back(c);
  return controls;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks the set (low three bits) and seeds the cuts between
  // reads; the rest is what was typed.
  if (size == 0) return 0;
  const Charset& charset = charsetOf(data[0] & 7);
  const std::string_view typed(reinterpret_cast<const char*>(data + 1), size - 1);

  KeyTranscoder whole = KeyTranscoder::forCharset(charset.charset);
  std::string once;
  whole.transcode(typed, once);

  // A byte per read, and reads of 1 to 8 bytes.
  KeyTranscoder single = KeyTranscoder::forCharset(charset.charset);
  std::string byByte;
  for (const char c : typed) single.transcode(std::string_view(&c, 1), byByte);
  check(byByte == once);
  KeyTranscoder cut = KeyTranscoder::forCharset(charset.charset);
  std::string inReads;
  std::uint32_t state = 0x9E3779B9u ^ data[0];
  for (std::size_t at = 0; at < typed.size();) {
    state = state * 1664525u + 1013904223u;
    const std::size_t read = std::min<std::size_t>(1 + (state >> 29), typed.size() - at);
    cut.transcode(typed.substr(at, read), inReads);
    at += read;
  }
  check(inReads == once);

  // The converted characters are never controls: the controls out are the
  // ones typed, in the same order.
  check(controlsOf(once) == controlsOf(typed));

  // A clear leaves nothing held: the same bytes again give the same UTF-8.
  std::string again;
  whole.clear();
  whole.transcode(typed, again);
  check(again == once);

  // Behind the decoder, a Carriage Return after what was typed (and after
  // enough bytes to end a mouse report still taking its raw bytes) is Enter.
  std::string tail;
  cut.transcode("zzz\r", tail);
  KeyDecoder decoder;
  decoder.useCharacterSet(charset.glyphs);
  const KeyDecoder::Clock::time_point now{};
  for (const std::string* bytes : {&inReads, &tail})
    for (const char c : *bytes) decoder.push(static_cast<std::uint8_t>(c), now);
  std::optional<Key> last;
  while (const auto key = decoder.next(now)) last = key;
  decoder.endOfInput();
  while (const auto key = decoder.next(now)) last = key;
  check(last == Key::character(zev::kEnter));
  return 0;
}
