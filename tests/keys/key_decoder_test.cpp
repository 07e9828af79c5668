#include "platform/key_decoder.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace zev {

void PrintTo(const Key& key, std::ostream* os) {
  switch (key.kind) {
    case Key::Kind::Char: *os << "Char(" << int{key.ch} << ")"; break;
    case Key::Kind::NoChar: *os << "NoChar"; break;
    case Key::Kind::Break: *os << "Break"; break;
    case Key::Kind::Terminate: *os << "Terminate(" << key.status << ")"; break;
  }
}

// Exposes the held sequence so the bound on it can be checked.
struct KeyDecoderProbe {
  static std::size_t held(const KeyDecoder& decoder) { return decoder.pending_.size(); }
};

namespace {

using namespace std::chrono_literals;
using Clock = KeyDecoder::Clock;
using Keys = std::vector<Key>;

const Clock::time_point kStart = Clock::time_point{} + 1h;

Key ch(std::uint8_t c) { return Key::character(c); }
const Key kNoChar = Key::noCharacter();
const Key kBreak = Key::ctrlBreak();

// Pushes the bytes `gap` apart, taking every key as soon as it is there, and
// finally lets any held sequence run into its deadline.
Keys decode(KeyDecoder& decoder, const std::string& bytes, Clock::duration gap = 0ms,
            Clock::time_point start = kStart) {
  Keys keys;
  Clock::time_point now = start;
  for (char c : bytes) {
    decoder.push(static_cast<std::uint8_t>(c), now);
    while (auto key = decoder.next(now)) keys.push_back(*key);
    now += gap;
  }
  now += 1s;
  while (auto key = decoder.next(now)) keys.push_back(*key);
  EXPECT_FALSE(decoder.hasInput());
  return keys;
}

Keys decode(const std::string& bytes, Clock::duration gap = 0ms) {
  KeyDecoder decoder;
  return decode(decoder, bytes, gap);
}

// Every cursor, editing and function key of the common terminals is one key
// without a character, and it ends exactly where the terminal's sequence ends:
// the "x" typed right behind it must come out as itself.
TEST(KeyDecoder, TerminalKeySequencesAreOneKeyWithoutCharacter) {
  struct Sequence {
    const char* terminal;
    const char* what;
    std::string bytes;
  };
  const std::vector<Sequence> sequences = {
      {"xterm/VTE", "Up", "\x1b[A"},          {"xterm/VTE", "Down", "\x1b[B"},
      {"xterm/VTE", "Right", "\x1b[C"},       {"xterm/VTE", "Left", "\x1b[D"},
      {"xterm/VTE", "Home", "\x1b[H"},        {"xterm/VTE", "End", "\x1b[F"},
      {"xterm app", "Up", "\x1bOA"},          {"xterm app", "Left", "\x1bOD"},
      {"xterm app", "Home", "\x1bOH"},        {"xterm app", "End", "\x1bOF"},
      {"xterm", "Insert", "\x1b[2~"},         {"xterm", "Delete", "\x1b[3~"},
      {"xterm", "PgUp", "\x1b[5~"},           {"xterm", "PgDn", "\x1b[6~"},
      {"xterm", "F1", "\x1bOP"},              {"xterm", "F2", "\x1bOQ"},
      {"xterm", "F3", "\x1bOR"},              {"xterm", "F4", "\x1bOS"},
      {"xterm", "F5", "\x1b[15~"},            {"xterm", "F6", "\x1b[17~"},
      {"xterm", "F7", "\x1b[18~"},            {"xterm", "F8", "\x1b[19~"},
      {"xterm", "F9", "\x1b[20~"},            {"xterm", "F10", "\x1b[21~"},
      {"xterm", "F11", "\x1b[23~"},           {"xterm", "F12", "\x1b[24~"},
      {"xterm", "Ctrl+Up", "\x1b[1;5A"},      {"xterm", "Shift+End", "\x1b[1;2F"},
      {"xterm", "Shift+F1", "\x1b[1;2P"},     {"xterm", "Ctrl+F5", "\x1b[15;5~"},
      {"xterm", "Alt+Delete", "\x1b[3;3~"},   {"xterm", "Ctrl+Alt+Shift+F12", "\x1b[24;8~"},
      {"Konsole", "Shift+F1", "\x1bO2P"},     {"VTE keypad", "Center", "\x1b[E"},
      {"tmux/screen", "Home", "\x1b[1~"},     {"tmux/screen", "End", "\x1b[4~"},
      {"screen", "F1", "\x1b[11~"},           {"tmux", "Shift+Tab", "\x1b[Z"},
      {"rxvt", "Home", "\x1b[7~"},            {"rxvt", "End", "\x1b[8~"},
      {"rxvt", "F1", "\x1b[11~"},             {"rxvt", "F4", "\x1b[14~"},
      {"rxvt", "Shift+Up", "\x1b[a"},         {"rxvt", "Ctrl+Up", "\x1bOa"},
      {"rxvt", "Shift+Insert", "\x1b[2$"},    {"rxvt", "Ctrl+Delete", "\x1b[3^"},
      {"rxvt", "Ctrl+Shift+PgUp", "\x1b[5@"}, {"rxvt", "Shift+F11", "\x1b[23$"},
      {"rxvt", "Ctrl+F1", "\x1b[11^"},        {"Linux", "F1", "\x1b[[A"},
      {"Linux", "F5", "\x1b[[E"},             {"Linux", "Insert", "\x1b[2~"},
      {"Linux", "keypad 5", "\x1b[G"},        {"any", "Alt+x", "\x1bx"},
      {"any", "Alt+Backspace", "\x1b\x7f"},   {"any", "Alt+Enter", "\x1b\r"},
      {"any", "Alt+[", "\x1b["},              {"any", "Alt+O", "\x1bO"},
      {"any", "Alt+e-acute", "\x1b\xc3\xa9"}, {"private", "CSI ? 25 $ p", "\x1b[?25$p"},
  };
  for (const Sequence& s : sequences) {
    SCOPED_TRACE(std::string(s.terminal) + " " + s.what);
    // The short Alt forms are only complete once their deadline has passed.
    const bool endsByTimeout = s.bytes == "\x1b[" || s.bytes == "\x1bO";
    EXPECT_EQ(decode(s.bytes), Keys{kNoChar});
    if (!endsByTimeout) {
      EXPECT_EQ(decode(s.bytes + "x"), (Keys{kNoChar, ch('x')}));
    }
  }
}

// What terminals send that is no key: mouse reports left on by a program
// that crashed, answers to queries, strings echoed back. Each is swallowed
// whole and gives no key at all, so it neither answers a question nor ends
// a pause; the "y" right behind it comes out as itself.
TEST(KeyDecoder, MouseReportsAndStringsAreNoKeys) {
  struct Sequence {
    const char* what;
    std::string bytes;
  };
  const std::vector<Sequence> sequences = {
      {"X10 mouse press", "\x1b[M ny"},
      {"mouse release, bytes past 127", "\x1b[M#\xe9\xff"},
      {"mouse report of control bytes", std::string("\x1b[M\x03\r\x1b", 6)},
      {"SGR mouse press", "\x1b[<0;12;5M"},
      {"SGR mouse release", "\x1b[<0;12;5m"},
      {"OSC ended by BEL", "\x1b]11;rgb:0000/0000/0000\x07"},
      {"OSC ended by ST", "\x1b]0;n title y\x1b\\"},
      {"OSC holding UTF-8", "\x1b]2;caf\xc3\xa9\x07"},
      {"DCS", "\x1bP1$r0m\x1b\\"},
      {"APC", "\x1b_nothing\x1b\\"},
      {"PM", "\x1b^private\x1b\\"},
      {"SOS", "\x1bXstart\x07"},
      {"an OSC past the length bound", "\x1b]52;c;" + std::string(5000, 'n') + "\x07"},
      {"ESC # 8", "\x1b#8"},
      {"ESC ( B", "\x1b(B"},
      {"ESC ) 0", "\x1b)0"},
  };
  for (const Sequence& s : sequences) {
    SCOPED_TRACE(s.what);
    KeyDecoder decoder;
    EXPECT_EQ(decode(decoder, s.bytes + "y"), Keys{ch('y')});
    EXPECT_LE(KeyDecoderProbe::held(decoder), 32u);
    EXPECT_EQ(decode(s.bytes), Keys{});
  }
}

// A string cut short gives no key either: by its deadline, or by a control
// byte, which then counts by itself (Ctrl-C and Enter are never eaten).
TEST(KeyDecoder, AStringCutShortIsDroppedAndTheByteThatCutItCounts) {
  struct Case {
    const char* what;
    std::string bytes;
    Keys keys;
  };
  const std::vector<Case> cases = {
      {"nothing after the introducer", "\x1b]", {}},
      {"no end before the deadline", "\x1b]0;title", {}},
      {"Ctrl-C", "\x1bPdata\x03", {kBreak}},
      {"Enter", "\x1b_data\rx", {ch(kEnter), ch('x')}},
      {"an ESC that starts a key", "\x1b]0;t\x1b[Ax", {kNoChar, ch('x')}},
      {"a mouse report cut short", "\x1b[M a", {}},
      {"ESC ( and Enter", "\x1b(\r", {kNoChar, ch(kEnter)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decode(c.bytes), c.keys);
  }
  // A string that stalls is dropped at its deadline; what comes after is new.
  KeyDecoder decoder;
  EXPECT_EQ(decode(decoder, "\x1b]0;tit"), Keys{});
  EXPECT_EQ(decode(decoder, "le\x07", 0ms, kStart + 2s), (Keys{ch('l'), ch('e'), ch(7)}));
}

TEST(KeyDecoder, PlainBytes) {
  struct Case {
    const char* what;
    std::string bytes;
    Keys keys;
  };
  const std::vector<Case> cases = {
      {"printable", "aZ 9~", {ch('a'), ch('Z'), ch(' '), ch('9'), ch('~')}},
      {"control bytes stay themselves", std::string("\x01\t\x1a\x00", 4),
       {ch(1), ch(9), ch(26), ch(0)}},
      {"CR", "a\rb", {ch('a'), ch(kEnter), ch('b')}},
      {"LF alone", "a\nb", {ch('a'), ch(kEnter), ch('b')}},
      {"CR LF is one Enter", "a\r\nb", {ch('a'), ch(kEnter), ch('b')}},
      {"LF CR is two", "\n\r", {ch(kEnter), ch(kEnter)}},
      {"CR CR LF LF", "\r\r\n\n", {ch(kEnter), ch(kEnter), ch(kEnter)}},
      {"LF after CR and a key", "\rx\n", {ch(kEnter), ch('x'), ch(kEnter)}},
      {"DEL and BS are Backspace", "\x7f\b", {ch(kBackspace), ch(kBackspace)}},
      {"Ctrl-C is Break", "a\x03" "b", {ch('a'), kBreak, ch('b')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decode(c.bytes), c.keys);
  }
}

TEST(KeyDecoder, Utf8) {
  struct Case {
    const char* what;
    std::string bytes;
    Keys keys;
  };
  const std::vector<Case> cases = {
      {"e acute", "\xc3\xa9", {ch(0x82)}},
      // Pictures of control bytes type nothing: a note is not Enter, an
      // arrow not Esc, the house not Backspace.
      {"smiley", "\xe2\x98\xba", {kNoChar}},
      {"note", "\xe2\x99\xaa", {kNoChar}},
      {"left arrow", "\xe2\x86\x90", {kNoChar}},
      {"no-break space", "\xc2\xa0", {ch(0xFF)}},
      {"house", "\xe2\x8c\x82", {kNoChar}},
      {"box drawing", "\xe2\x95\x94\xe2\x95\x90", {ch(0xC9), ch(0xCD)}},
      {"euro sign is not in the code page", "\xe2\x82\xac" "a", {kNoChar, ch('a')}},
      {"emoji", "\xf0\x9f\x98\x80" "a", {kNoChar, ch('a')}},
      {"C1 control", "\xc2\x85" "a", {kNoChar, ch('a')}},
      {"stray continuations are one bad sequence", "\x80\x80\xbf" "a", {kNoChar, ch('a')}},
      {"overlong slash", "\xc0\xaf" "a", {kNoChar, ch('a')}},
      {"overlong three bytes", "\xe0\x80\xaf" "a", {kNoChar, ch('a')}},
      {"overlong four bytes", "\xf0\x80\x80\xaf" "a", {kNoChar, ch('a')}},
      {"surrogate", "\xed\xa0\x80" "a", {kNoChar, ch('a')}},
      {"past U+10FFFF", "\xf4\x90\x80\x80" "a", {kNoChar, ch('a')}},
      {"bytes no character uses", "\xff\xfe" "a", {kNoChar, kNoChar, ch('a')}},
      {"truncated, then ASCII", "\xe2\x82" "a", {kNoChar, ch('a')}},
      {"truncated, then a good start", "\xe2\xc3\xa9", {kNoChar, ch(0x82)}},
      {"truncated, then Enter", "\xc3\r", {kNoChar, ch(kEnter)}},
      {"truncated at the end of input", "a\xf0\x9f\x98", {ch('a'), kNoChar}},
      {"truncated, then ESC [ A", "\xe2\x1b[A", {kNoChar, kNoChar}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decode(c.bytes), c.keys);
  }
}

// Sequences that break off, run on or hold things they cannot: whatever came
// so far is swallowed, and what breaks them off counts by itself.
TEST(KeyDecoder, BrokenSequencesNeverTurnIntoTypedCharacters) {
  struct Case {
    const char* what;
    std::string bytes;
    Keys keys;
  };
  const std::vector<Case> cases = {
      {"ESC ESC is two Esc", "\x1b\x1b", {ch(kEsc), ch(kEsc)}},
      {"ESC ESC [ A (rxvt Alt+Up)", "\x1b\x1b[A", {ch(kEsc), kNoChar}},
      {"ESC then Ctrl-C", "\x1b\x03", {ch(kEsc), kBreak}},
      {"Ctrl-C inside CSI", "\x1b[1;\x03" "5", {kNoChar, kBreak, ch('5')}},
      {"CR inside CSI", "\x1b[12\rz", {kNoChar, ch(kEnter), ch('z')}},
      {"ESC inside CSI", "\x1b[1\x1b[Bq", {kNoChar, kNoChar, ch('q')}},
      {"UTF-8 inside CSI", "\x1b[1\xc3\xa9", {kNoChar, ch(0x82)}},
      {"unfinished CSI at the end", "\x1b[1;5", {kNoChar}},
      {"unfinished SS3 at the end", "\x1bO5", {kNoChar}},
      {"unknown final", "\x1b[99;99;99zk", {kNoChar, ch('k')}},
      {"intermediates", "\x1b[1 !\"#qk", {kNoChar, ch('k')}},
      {"DEL inside CSI", "\x1b[2\x7f", {kNoChar, ch(kBackspace)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decode(c.bytes), c.keys);
  }
}

TEST(KeyDecoder, OverlongSequenceIsSwallowedWithinABoundedBuffer) {
  KeyDecoder decoder;
  std::string bytes = "\x1b[";
  bytes += std::string(1000, '1') + std::string(1000, ';') + "~k";
  Keys keys;
  std::size_t mostHeld = 0;
  for (char c : bytes) {
    decoder.push(static_cast<std::uint8_t>(c), kStart);
    mostHeld = std::max(mostHeld, KeyDecoderProbe::held(decoder));
    while (auto key = decoder.next(kStart)) keys.push_back(*key);
  }
  EXPECT_EQ(keys, (Keys{kNoChar, ch('k')}));
  EXPECT_LE(mostHeld, 32u);
}

TEST(KeyDecoder, LoneEscapeWaitsForItsDeadline) {
  KeyDecoder decoder;
  decoder.push(kEsc, kStart);
  EXPECT_TRUE(decoder.hasInput());
  EXPECT_EQ(decoder.deadline(), kStart + KeyDecoder::kEscTimeout);
  EXPECT_EQ(decoder.next(kStart + 10ms), std::nullopt);
  EXPECT_TRUE(decoder.hasInput());
  EXPECT_EQ(decoder.next(kStart + 60ms), ch(kEsc));
  EXPECT_FALSE(decoder.hasInput());
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  EXPECT_EQ(decoder.next(kStart + 60ms), std::nullopt);
}

TEST(KeyDecoder, DeadlineCountsFromTheLastByte) {
  // Each byte comes within the timeout of the one before, the whole sequence
  // well beyond it: still one key, never Esc, "[" or "A".
  EXPECT_EQ(decode("\x1b[A", 40ms), Keys{kNoChar});
  EXPECT_EQ(decode("\x1b[1;5A", 49ms), Keys{kNoChar});

  KeyDecoder decoder;
  decoder.push(kEsc, kStart);
  decoder.push('[', kStart + 40ms);
  EXPECT_EQ(decoder.deadline(), kStart + 90ms);
  EXPECT_EQ(decoder.next(kStart + 89ms), std::nullopt);
  decoder.push('A', kStart + 89ms);
  EXPECT_EQ(decoder.next(kStart + 89ms), kNoChar);
  EXPECT_FALSE(decoder.hasInput());
}

TEST(KeyDecoder, BytesAfterTheDeadlineStartAfresh) {
  // Esc pressed, then "[" and "A" typed by hand: three keys, even when
  // nobody asked for a key in between.
  KeyDecoder decoder;
  decoder.push(kEsc, kStart);
  decoder.push('[', kStart + 100ms);
  decoder.push('A', kStart + 100ms);
  EXPECT_EQ(decoder.next(kStart + 100ms), ch(kEsc));
  EXPECT_EQ(decoder.next(kStart + 100ms), ch('['));
  EXPECT_EQ(decoder.next(kStart + 100ms), ch('A'));

  EXPECT_EQ(decode("\x1b[1", 60ms), (Keys{ch(kEsc), ch('['), ch('1')}));
  EXPECT_EQ(decode("\x1b[2~", 20ms).size(), 1u);
  // An unfinished character that times out is one key; what follows is new.
  EXPECT_EQ(decode("\xc3\xa9", 60ms), (Keys{kNoChar, kNoChar}));
}

TEST(KeyDecoder, ClearForgetsEverythingHeld) {
  KeyDecoder decoder;
  for (char c : std::string("ab\r\x1b[1")) decoder.push(static_cast<std::uint8_t>(c), kStart);
  decoder.clear();
  EXPECT_FALSE(decoder.hasInput());
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  EXPECT_EQ(decoder.next(kStart + 1s), std::nullopt);
  // The CR before the clear no longer swallows a line feed.
  EXPECT_EQ(decode(decoder, "\n"), Keys{ch(kEnter)});
}

TEST(KeyDecoder, KeysWaitUntilTaken) {
  KeyDecoder decoder;
  for (char c : std::string("ab\x1b")) decoder.push(static_cast<std::uint8_t>(c), kStart);
  EXPECT_TRUE(decoder.hasInput());
  EXPECT_EQ(decoder.next(kStart), ch('a'));
  EXPECT_EQ(decoder.next(kStart), ch('b'));
  EXPECT_EQ(decoder.next(kStart), std::nullopt);
  EXPECT_TRUE(decoder.hasInput());
  EXPECT_EQ(decoder.next(kStart + KeyDecoder::kEscTimeout), ch(kEsc));
}

}  // namespace
}  // namespace zev
