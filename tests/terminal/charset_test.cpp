// The locale's character set, as the three places that meet it see it: the
// screen (the glyphs sent), the keys (typed bytes read back) and the file
// names (a file made under a typed name). Each locale is run through
// runOnTerminal on a pseudo-terminal, with the file system taking the
// process's environment, as the programs run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos_files.hpp"
#include "platform/key_decoder.hpp"
#include "platform/terminal.hpp"
#include "platform/unix/charset.hpp"
#include "tests/support/skipped_cases.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_locales.hpp"
#include "tests/support/test_seed.hpp"
#include "tests/terminal/pty_process.hpp"

namespace zev {
namespace {

using test::PtyProcess;
using test::TempDir;

std::vector<std::string> entriesIn(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) {
      out += c;
    } else {
      out += "\\x";
      out += kDigits[u >> 4];
      out += kDigits[u & 15];
    }
  }
  return out;
}

// e acute, the black square of the prompts, a line of the frame.
constexpr std::array<std::uint8_t, 3> kCells = {0x82, 0xFE, 0xC4};

// In the child: the screen shows the three cells between "<" and ">", the
// keys typed up to Enter are noted in `notes`/keys, and a batch file named
// after them is made in `files` by a file system on the process's
// environment.
int probe(const char* locale, const std::string& locales, const std::string& files,
          const std::string& notes) {
  ::setenv("LOCPATH", locales.c_str(), 1);
  ::unsetenv("LANG");
  ::unsetenv("LC_CTYPE");
  ::setenv("LC_ALL", locale, 1);
  return runOnTerminal("zevprobe", [&](ConsoleDevice& device) {
    Screen screen;
    screen.putAt(1, 1, '<');
    for (std::size_t i = 0; i < kCells.size(); ++i) screen.putAt(static_cast<int>(i) + 2, 1, kCells[i]);
    screen.putAt(static_cast<int>(kCells.size()) + 2, 1, '>');
    device.present(screen);
    std::string typed;
    for (Key key = device.readKey(); key != Key::character(kEnter); key = device.readKey()) {
      if (key.kind == Key::Kind::Break || key.kind == Key::Kind::Terminate) return 2;
      typed += key.kind == Key::Kind::Char ? static_cast<char>(key.ch) : '~';
    }
    std::ofstream(notes + "/keys", std::ios::binary) << typed;
    const dos::FileSystem fs(files);
    dos::AppendFile file;
    if (file.create(fs, typed + ".BAT") != dos::DosError::kOk) return 3;
    return file.close() == dos::DosError::kOk ? 0 : 4;
  });
}

TEST(LocaleCharset, TheScreenTheKeysAndTheFileNamesAgreeInEveryLocale) {
  struct Case {
    const char* what;
    const char* locale;  // LC_ALL
    bool made;           // made with localedef for the test
    // Each cell's bytes in the set; nullptr where the set lacks it: "?" on
    // the screen, and not typed.
    std::array<const char*, 3> spelled;
    // A set without characters above 0x7F: the terminal is taken to type
    // UTF-8, and a name holding them cannot be made.
    bool typesUtf8 = false;
  };
  const std::array<const char*, 3> utf8 = {"\xc3\xa9", "\xe2\x96\xa0", "\xe2\x94\x80"};
  const Case cases[] = {
      {"UTF-8", "C.UTF-8", false, utf8},
      {"a UTF-8 locale that is not installed", "xx_QA.UTF-8", false, utf8},
      {"the C locale", "C", false, {nullptr, nullptr, nullptr}, true},
      {"a locale without a set, not installed", "xx_QA", false, {nullptr, nullptr, nullptr}, true},
      {"Latin-1", "en_US.ISO-8859-1", true, {"\xe9", nullptr, nullptr}},
      {"KOI8-R", "ru_RU.KOI8-R", true, {nullptr, "\x94", "\x80"}},
      {"a KOI8-R locale that is not installed", "xx_QA.KOI8-R", false, {nullptr, "\x94", "\x80"}},
      {"GB18030", "zh_CN.GB18030", true, {"\xa8\xa6", "\xa1\xf6", "\xa9\xa4"}},
      {"EUC-JP", "ja_JP.EUC-JP", true, {"\x8f\xab\xb1", "\xa2\xa3", "\xa8\xa1"}},
  };
  const test::TestLocales locales;
  test::SkippedCases skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    if (c.made && !locales.make(c.locale, why)) {
      skipped.note(why);
      continue;
    }
    TempDir files;
    TempDir notes;
    PtyProcess pty(80, 25, [&] { return probe(c.locale, locales.path(), files.path(), notes.path()); });
    ASSERT_TRUE(pty.started());

    std::string shown = "<";
    std::string typing;
    std::string cells;
    std::string hostName;
    for (std::size_t i = 0; i < kCells.size(); ++i) {
      shown += c.spelled[i] != nullptr ? c.spelled[i] : "?";
      if (c.spelled[i] != nullptr || c.typesUtf8) {
        typing += c.spelled[i] != nullptr ? c.spelled[i] : utf8[i];
        cells += static_cast<char>(kCells[i]);
      }
      if (c.spelled[i] != nullptr) hostName += c.spelled[i];
    }
    shown += ">";
    EXPECT_TRUE(pty.waitForOutput(shown)) << "wanted " << hex(shown) << ", the terminal got "
                                          << hex(pty.output());
    // All at once: the device reads a terminal a byte at a time, so every
    // character of more than one byte arrives split.
    pty.type(typing + "\r");
    const std::optional<int> status = pty.exitStatus();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(hex(notes.read("keys")), hex(cells));
    if (c.typesUtf8) {
      EXPECT_EQ(*status, 3) << "a name the set cannot spell is made";
      EXPECT_TRUE(entriesIn(files.path()).empty());
    } else {
      EXPECT_EQ(*status, 0);
      const std::vector<std::string> entries = entriesIn(files.path());
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(hex(entries[0]), hex(hostName + ".BAT"));
    }
  }
  ZEV_SKIP_IF_ANY(skipped);
}

// The keys of a set of more than one byte per character, through the
// transcoder and the decoder as the terminal device hands them on.
TEST(LocaleCharset, TypedBytesOfAMultibyteSetBecomeTheirKeys) {
  struct Case {
    const char* what;
    const char* codeset;
    std::string typed;
    std::vector<Key> keys;
  };
  const Key none = Key::noCharacter();
  const auto ch = [](std::uint8_t c) { return Key::character(c); };
  const Case cases[] = {
      {"e acute", "GB18030", "\xa8\xa6", {ch(0x82)}},
      {"four bytes, two of them digits", "GB18030", "\x81\x30\x87\x35", {ch(0x80)}},
      {"ASCII around a character", "GB18030", "a\xa1\xf6z", {ch('a'), ch(0xFE), ch('z')}},
      {"a character code page 437 lacks", "GB18030", "\xb0\xa1", {none}},
      {"a byte that starts no character", "GB18030", "\x80z\xff", {none, ch('z'), none}},
      {"Enter cuts a character short", "GB18030", "\xa8\r", {none, ch(kEnter)}},
      {"Backspace too", "GB18030", "\x81\x30\x7f", {none, ch(kBackspace)}},
      {"an arrow key after a character", "GB18030", "\xa8\xa6\x1b[Cx", {ch(0x82), none, ch('x')}},
      {"Alt with e acute", "GB18030", "\x1b\xa8\xa6z", {none, ch('z')}},
      // Button and position are raw bytes: converted, they would take the
      // key after them along.
      {"a mouse report of raw bytes", "GB18030", "\x1b[M\xa8\xa6\xa1z", {ch('z')}},
      {"a title answer holding the set's characters", "GB18030", "\x1b]l\xa8\xa6\x1b\\z", {ch('z')}},
      {"e acute, three bytes", "EUC-JP", "\x8f\xab\xb1", {ch(0x82)}},
      {"a lone lead byte before ASCII", "EUC-JP", "\xa4z", {none, ch('z')}},
      {"half-width katakana", "EUC-JP", "\x8e\xb1z", {none, ch('z')}},
  };
  for (const Case& c : cases) {
    for (const bool split : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (split ? ", a byte per read" : ", in one read"));
      const LocaleCharset charset = LocaleCharset::ofCodeset(c.codeset);
      KeyTranscoder transcoder = KeyTranscoder::forCharset(charset);
      ASSERT_FALSE(transcoder.passesThrough()) << "the C library cannot convert " << c.codeset;
      KeyDecoder decoder;
      decoder.useCharacterSet(glyphSetOf(charset));
      const auto now = KeyDecoder::Clock::now();
      std::string utf8;
      if (split) {
        for (const char b : c.typed) transcoder.transcode(std::string_view(&b, 1), utf8);
      } else {
        transcoder.transcode(c.typed, utf8);
      }
      for (const char b : utf8) decoder.push(static_cast<std::uint8_t>(b), now);
      std::vector<Key> keys;
      while (const auto key = decoder.next(now + std::chrono::seconds(10))) keys.push_back(*key);
      ASSERT_EQ(keys.size(), c.keys.size()) << hex(utf8);
      for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].kind, c.keys[i].kind) << i << " of " << hex(utf8);
        EXPECT_EQ(keys[i].ch, c.keys[i].ch) << i << " of " << hex(utf8);
      }
    }
  }
}

// However the reads cut the bytes, the decoder gets the same ones; and no
// state of the transcoder keeps a control byte from being a key.
TEST(LocaleCharset, TheReadsBoundariesChangeNothingAndEnterAlwaysGetsThrough) {
  std::mt19937_64 random(test::testSeed());
  // What steers the transcoder: lead and trail bytes of both sets, whole
  // characters, GB18030's digits, the start of a mouse report and of a
  // string, controls.
  const std::vector<std::string> pieces = {
      "\x1b", "[", "M", "\x1b[M", "\x1b]", "\x07", "\x1b\\", "\r", "\x7f", "0", "a",
      "\x80", "\x81", "\x81\x30", "\x8e", "\x8f", "\xa1", "\xa8", "\xa8\xa6", "\x8f\xab\xb1", "\xfe", "\xff"};
  for (const char* codeset : {"GB18030", "EUC-JP"}) {
    SCOPED_TRACE(codeset);
    const LocaleCharset charset = LocaleCharset::ofCodeset(codeset);
    ASSERT_FALSE(KeyTranscoder::forCharset(charset).passesThrough()) << "the C library cannot convert " << codeset;
    for (int round = 0; round < 300; ++round) {
      std::string typed;
      const auto length = static_cast<std::size_t>(random() % 20);
      for (std::size_t i = 0; i < length; ++i) typed += pieces[static_cast<std::size_t>(random() % pieces.size())];
      // Enough for a mouse report that is still taking its raw bytes.
      typed += "zzz\r";
      KeyTranscoder whole = KeyTranscoder::forCharset(charset);
      KeyTranscoder cut = KeyTranscoder::forCharset(charset);
      std::string once;
      std::string inReads;
      whole.transcode(typed, once);
      for (std::size_t at = 0; at < typed.size();) {
        const std::size_t read = std::min<std::size_t>(1 + random() % 4, typed.size() - at);
        cut.transcode(std::string_view(typed).substr(at, read), inReads);
        at += read;
      }
      ASSERT_EQ(hex(inReads), hex(once)) << "typed " << hex(typed);
      KeyDecoder decoder;
      decoder.useCharacterSet(glyphSetOf(charset));
      const auto now = KeyDecoder::Clock::now();
      for (const char b : once) decoder.push(static_cast<std::uint8_t>(b), now);
      std::optional<Key> last;
      while (const auto key = decoder.next(now + std::chrono::seconds(10))) last = key;
      ASSERT_EQ(last, Key::character(kEnter)) << "typed " << hex(typed) << ", decoded " << hex(once);
    }
  }
}

TEST(LocaleCharset, ADroppedTypeAheadTakesAHeldByteAlong) {
  KeyTranscoder transcoder = KeyTranscoder::forCharset(LocaleCharset::ofCodeset("GB18030"));
  ASSERT_FALSE(transcoder.passesThrough()) << "the C library cannot convert GB18030";
  std::string utf8;
  transcoder.transcode("\xa8", utf8);
  EXPECT_EQ(utf8, "");
  transcoder.clear();
  // Without the clear, 0xA8 0x61 would be one character of the set.
  transcoder.transcode("a", utf8);
  EXPECT_EQ(utf8, "a");
}

// What start-up builds: nothing for UTF-8, the C locale and the sets of one
// byte per character, which the decoder reads itself.
TEST(LocaleCharset, OnlyAMultibyteSetGetsATranscoder) {
  struct Case {
    const char* codeset;
    LocaleCharset::Kind kind;
    bool transcoded;
  };
  const Case cases[] = {
      {"UTF-8", LocaleCharset::Kind::Utf8, false},
      {"utf8", LocaleCharset::Kind::Utf8, false},
      {"ANSI_X3.4-1968", LocaleCharset::Kind::Ascii, false},
      {"US-ASCII", LocaleCharset::Kind::Ascii, false},
      {"ISO-8859-1", LocaleCharset::Kind::Other, false},
      {"KOI8-R", LocaleCharset::Kind::Other, false},
      {"GB18030", LocaleCharset::Kind::Other, true},
      {"EUC-JP", LocaleCharset::Kind::Other, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codeset);
    const LocaleCharset charset = LocaleCharset::ofCodeset(c.codeset);
    EXPECT_EQ(charset.kind, c.kind);
    EXPECT_EQ(!KeyTranscoder::forCharset(charset).passesThrough(), c.transcoded);
  }
}

}  // namespace
}  // namespace zev
