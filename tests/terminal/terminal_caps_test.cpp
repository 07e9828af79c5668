// What the programs make of the terminal they find: its capabilities from
// TERM and its entry, the locale's character set for glyphs and typed keys.
#include <gtest/gtest.h>
#include <iconv.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/cp437.hpp"
#include "platform/key_decoder.hpp"
#include "platform/terminal_caps.hpp"
#include "platform/terminal_writer.hpp"
#include "platform/unix/charset.hpp"
#include "platform/unix/terminfo.hpp"
#include "tests/support/skipped_cases.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/terminal/vt_model.hpp"

namespace zev {
namespace {

TEST(TerminalCaps, TheTerminalsTheProgramsMeet) {
  struct Case {
    const char* term;
    Multiplexer multiplexer;
    bool addressing, erase, repeat, scroll;
    Colours colours;
    bool clearBelow = false;  // the entry clears by CSI H CSI J
  };
  const Case cases[] = {
      {"xterm-256color", Multiplexer::None, true, true, true, true, Colours::Sixteen},
      // tmux erases with the background in force though its entries lack bce.
      {"tmux-256color", Multiplexer::Tmux, true, true, false, true, Colours::Sixteen, true},
      {"screen", Multiplexer::Tmux, true, true, false, true, Colours::Eight, true},
      // GNU screen answers to the same entry and does not keep it.
      {"screen", Multiplexer::None, true, false, false, true, Colours::Eight, true},
      {"screen", Multiplexer::GnuScreen, true, false, false, true, Colours::Eight, true},
      // The outer terminal's name inside a multiplexer: what the multiplexer does counts.
      {"xterm-256color", Multiplexer::Tmux, true, true, false, true, Colours::Sixteen},
      {"xterm-256color", Multiplexer::GnuScreen, true, false, false, true, Colours::Sixteen},
      {"linux", Multiplexer::None, true, true, false, true, Colours::Eight, true},
      {"vt100", Multiplexer::None, true, false, false, true, Colours::None, true},  // padded
      {"vt52", Multiplexer::None, false, false, false, false, Colours::None},  // ESC Y moves: not ours
      {"dumb", Multiplexer::None, false, false, false, false, Colours::None},
  };
  test::SkippedCases skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    const std::optional<TerminfoEntry> entry = readTerminfo(c.term);
    if (!entry) {
      skipped.note(std::string("no terminfo entry for ") + c.term +
                   " here: only the built-in table is tested for it");
      continue;
    }
    const TerminalCaps caps = decideCaps(c.term, entry, false, c.multiplexer);
    EXPECT_EQ(caps.cursorAddressing, c.addressing);
    EXPECT_EQ(caps.eraseKeepsBackground, c.erase);
    EXPECT_EQ(caps.repeat, c.repeat);
    EXPECT_EQ(caps.scrollRegion, c.scroll);
    if (c.addressing) {
      EXPECT_EQ(caps.colours, c.colours);
      EXPECT_EQ(caps.clearByEraseBelow, c.clearBelow);
    }
  }
  ZEV_SKIP_IF_ANY(skipped);
}

// Sixteen colours exactly, the count between the eight of the consoles and
// the 256 of the common entries; no such entry comes with every system, so
// the test compiles its own with tic.
TEST(TerminalCaps, ASixteenColourEntryGetsSixteenColours) {
  test::TempDir folder;
  const std::string source = folder / "sixteen.src";
  {
    std::FILE* file = std::fopen(source.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("zev-16color|a terminal of sixteen colours,\n"
               "\tcolors#16, pairs#256, use=xterm-256color,\n", file);
    std::fclose(file);
  }
  const std::string command =
      "tic -o '" + folder.path() + "' '" + source + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "tic cannot compile an entry here";
  ::setenv("TERMINFO", folder.path().c_str(), 1);
  const std::optional<TerminfoEntry> entry = readTerminfo("zev-16color");
  ::unsetenv("TERMINFO");
  ASSERT_TRUE(entry) << "the compiled entry was not found";
  EXPECT_EQ(entry->colours, 16);
  EXPECT_EQ(decideCaps("zev-16color", entry, false).colours, Colours::Sixteen);
}

TEST(TerminalCaps, TheEntrysCountOfColoursDecidesTheirKind) {
  struct Case {
    int colours;
    Colours kind;
  };
  const Case cases[] = {{-1, Colours::None},    {0, Colours::None},     {7, Colours::None},
                        {8, Colours::Eight},    {15, Colours::Eight},   {16, Colours::Sixteen},
                        {88, Colours::Sixteen}, {256, Colours::Sixteen}, {16777216, Colours::Sixteen}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colours);
    TerminfoEntry entry;
    entry.cup = "\x1b[%i%p1%d;%p2%dH";
    entry.colours = c.colours;
    EXPECT_EQ(decideCaps("some-terminal", entry, false).colours, c.kind);
  }
}

TEST(TerminalCaps, TheClearIsTheEntrysOwn) {
  struct Case {
    const char* clear;
    bool below;
  };
  const Case cases[] = {
      {"\x1b[H\x1b[2J", false},
      {"\x1b[H\x1b[J", true},
      {"\x1b[H\x1b[J$<50>", true},  // a VT100's padding
      {"", false},                    // none: the form every ANSI terminal knows
      {"\x1b[2J\x1b[H", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clear);
    TerminfoEntry entry;
    entry.cup = "\x1b[%i%p1%d;%p2%dH";
    entry.clear = c.clear;
    const TerminalCaps caps = decideCaps("some-terminal", entry, false);
    EXPECT_EQ(caps.clearByEraseBelow, c.below);
    TerminalWriter writer(caps, cp437::GlyphSet::utf8());
    const std::string first = writer.frame(Screen{});
    EXPECT_NE(first.find(c.below ? "\x1b[H\x1b[J" : "\x1b[H\x1b[2J"), std::string::npos) << first;
  }
}

TEST(TerminalCaps, WithoutAnEntryTheBuiltInTableDecides) {
  struct Case {
    const char* term;
    bool addressing, erase, scroll;
    Colours colours;
    bool clearBelow = false;
  };
  const Case cases[] = {
      {"dumb", false, false, false, Colours::None},
      {"", true, false, false, Colours::Sixteen},  // unset or empty: the plain set
      {"no-such-terminal", true, false, false, Colours::Sixteen},
      {"xterm-ghostty", true, true, true, Colours::Sixteen},
      {"tmux-256color", true, true, true, Colours::Sixteen, true},
      {"screen", true, false, true, Colours::Eight, true},
      {"screen-16color", true, false, true, Colours::Sixteen, true},
      {"linux", true, true, true, Colours::Eight, true},
      {"vt220", true, false, true, Colours::None, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    const TerminalCaps caps = decideCaps(c.term, std::nullopt, false);
    EXPECT_EQ(caps.cursorAddressing, c.addressing);
    EXPECT_EQ(caps.eraseKeepsBackground, c.erase);
    EXPECT_EQ(caps.scrollRegion, c.scroll);
    if (c.addressing) {
      EXPECT_EQ(caps.colours, c.colours);
      EXPECT_EQ(caps.clearByEraseBelow, c.clearBelow);
    }
  }
}

TEST(TerminalCaps, AnEntryThatLiesOrSaysOtherFormsLosesWhatItClaims) {
  TerminfoEntry entry;
  entry.cup = "\x1b[%i%p1%d;%p2%dH";
  entry.cud = "\n";
  entry.bce = true;
  entry.el = "\x1b[0K";  // not the form the writer sends
  entry.ed = "\x1b[J";
  entry.csr = "\x1b[%p1%d;%p2%dr";  // rows counted from 0: a different terminal
  entry.rep = "%p1%c\x1b[%p2%{1}%-%db$<20>";  // padding is fine
  entry.colours = 88;
  TerminalCaps caps = decideCaps("liar", entry, false);
  EXPECT_TRUE(caps.cursorAddressing);
  EXPECT_FALSE(caps.eraseKeepsBackground);
  EXPECT_FALSE(caps.scrollRegion);
  EXPECT_TRUE(caps.repeat);
  EXPECT_EQ(caps.colours, Colours::Sixteen);
  // Without cursor addressing nothing else is believed.
  entry.cup.clear();
  caps = decideCaps("liar", entry, false);
  EXPECT_FALSE(caps.cursorAddressing);
  EXPECT_FALSE(caps.repeat);
}

TEST(TerminalCaps, NoColorTakesEveryColourAway) {
  for (const char* term : {"xterm-256color", "linux", "", "dumb"}) {
    EXPECT_EQ(decideCaps(term, readTerminfo(term), true).colours, Colours::None) << term;
    EXPECT_EQ(decideCaps(term, std::nullopt, true).colours, Colours::None) << term;
  }
}

// The code points of a single-byte character set, by the C library's own
// conversion: what a terminal in that set shows for each byte.
std::optional<std::array<char32_t, 256>> decodingTable(const char* codeset) {
  iconv_t cd = ::iconv_open("UTF-32LE", codeset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::array<char32_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    unsigned char out[4] = {};
    char* inPointer = &in;
    char* outPointer = reinterpret_cast<char*>(out);
    std::size_t inLeft = 1, outLeft = 4;
    table[static_cast<std::size_t>(b)] =
        ::iconv(cd, &inPointer, &inLeft, &outPointer, &outLeft) == static_cast<std::size_t>(-1)
            ? U'\uFFFD'
            : static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
  }
  ::iconv_close(cd);
  return table;
}

TEST(LocaleCharacterSet, GlyphsGoOutInTheSetThatHoldsThemAndQuestionMarksOtherwise) {
  struct Case {
    const char* codeset;
    int held;  // of the 128 upper glyphs
    std::uint8_t byte;
    char32_t shown;
  };
  const Case cases[] = {
      {"ISO-8859-1", 53, 0x82, U'\u00E9'},  // e acute
      {"ISO-8859-1", 53, 0xCD, U'?'},       // a double line: Latin-1 has none
      {"KOI8-R", 55, 0xCD, U'\u2550'},      // the double line of the frame
      {"KOI8-R", 55, 0xC4, U'\u2500'},      // a single line, at 0x80 in KOI8-R
      {"KOI8-R", 55, 0xB0, U'?'},           // light shade: 0x90, a C1 string opener
      {"ANSI_X3.4-1968", 0, 0x82, U'?'},
  };
  test::SkippedCases skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codeset) + " byte " + std::to_string(c.byte));
    const auto table = decodingTable(c.codeset);
    if (!table) {
      skipped.note(std::string("the C library cannot convert ") + c.codeset + " here");
      continue;
    }
    const cp437::GlyphSet glyphs = glyphSetOfCodeset(c.codeset);
    EXPECT_FALSE(glyphs.isUtf8());
    EXPECT_EQ(glyphs.upperGlyphsHeld(), c.held);
    // Every byte on one screen, sent and read back in the set: each cell
    // shows its code page 437 glyph or "?", and nothing steers the terminal.
    Screen screen;
    for (int i = 0; i < 256; ++i) screen.putAt(i % 80 + 1, i / 80 + 1, static_cast<std::uint8_t>(i));
    TerminalWriter writer(TerminalCaps::everything(), glyphs);
    test::VtModel vt(80, 25);
    vt.useSingleByteSet(*table);
    vt.apply(writer.frame(screen));
    ASSERT_TRUE(vt.faults().empty()) << vt.faults().front();
    for (int i = 0; i < 256; ++i) {
      const char32_t shown = vt.at(i % 80 + 1, i / 80 + 1).ch;
      const char32_t glyph = cp437::toUnicode(static_cast<std::uint8_t>(i));
      EXPECT_TRUE(shown == glyph || shown == U'?') << "byte " << i;
    }
    EXPECT_EQ(vt.at(c.byte % 80 + 1, c.byte / 80 + 1).ch, c.shown);
  }
  ZEV_SKIP_IF_ANY(skipped);
}

TEST(LocaleCharacterSet, TypedBytesOfALatin1TerminalAreItsCharacters) {
  struct Case {
    const char* name;
    std::string typed;
    std::vector<Key> keys;
  };
  const Case cases[] = {
      {"e acute", "\xE9", {Key::character(0x82)}},
      {"y diaeresis and plain ASCII", "\xFFz", {Key::character(0x98), Key::character('z')}},
      {"a sign code page 437 lacks", "\xA4", {Key::noCharacter()}},
      {"no-break space", "\xA0", {Key::character(0xFF)}},
      {"Alt with e acute", "\x1b\xE9", {Key::noCharacter()}},
      {"UTF-8 bytes read one by one", "\xC3\xA9", {Key::noCharacter(), Key::noCharacter()}},
  };
  const cp437::GlyphSet latin1 = glyphSetOfCodeset("ISO-8859-1");
  if (!latin1.singleByteInput()) GTEST_SKIP() << "the C library cannot convert ISO-8859-1 here";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    decoder.useCharacterSet(latin1);
    const auto now = KeyDecoder::Clock::now();
    for (const char b : c.typed) decoder.push(static_cast<std::uint8_t>(b), now);
    std::vector<Key> keys;
    while (const auto key = decoder.next(now)) keys.push_back(*key);
    ASSERT_EQ(keys.size(), c.keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(keys[i].kind, c.keys[i].kind) << i;
      EXPECT_EQ(keys[i].ch, c.keys[i].ch) << i;
    }
    // Dropping typed-ahead keys keeps the set.
    decoder.clear();
    decoder.push(0xE9, now);
    EXPECT_EQ(decoder.next(now)->ch, 0x82);
  }
  // The C locale says nothing about bytes above 0x7F: they stay UTF-8.
  KeyDecoder plain;
  plain.useCharacterSet(glyphSetOfCodeset("ANSI_X3.4-1968"));
  const auto now = KeyDecoder::Clock::now();
  plain.push(0xC3, now);
  plain.push(0xA9, now);
  EXPECT_EQ(plain.next(now)->ch, 0x82);
}

// The locale's set as the programs find it: LANG and friends name a locale,
// which need not be installed; one made with localedef in a folder of the
// test's own is found through LOCPATH.
TEST(LocaleCharacterSet, TheLocaleNamesTheSet) {
  test::TempDir folder;
  struct Case {
    const char* source;
    const char* charmap;
    const char* name;
  };
  const Case cases[] = {{"en_US", "ISO-8859-1", "en_US.ISO-8859-1"},
                        {"ru_RU", "KOI8-R", "ru_RU.KOI8-R"}};
  test::SkippedCases skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string command = std::string("localedef -i ") + c.source + " -f " + c.charmap +
                                " '" + (folder / c.name) + "' >/dev/null 2>&1";
    const int made = std::system(command.c_str());
    if (made != 0) {
      skipped.note(std::string("localedef cannot make ") + c.name + " here");
      continue;
    }
    // In a child: the locale is the whole process's.
    const pid_t child = ::fork();
    if (child == 0) {
      ::setenv("LOCPATH", folder.path().c_str(), 1);
      ::setenv("LC_ALL", c.name, 1);
      ::_exit(localeCharset(dos::processEnvironment()).codeset == c.charmap ? 0 : 1);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ZEV_SKIP_IF_ANY(skipped);
}

}  // namespace
}  // namespace zev
