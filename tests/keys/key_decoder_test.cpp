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

// Reads like the terminal device: bytes come `gaps[i]` before byte i (the
// gaps past the end count as 0), every key is taken as soon as it is there,
// and the reader wakes at each deadline that passes before the next byte
// comes, finding nothing waiting. At the end any held sequence runs out.
Keys decodeWithGaps(KeyDecoder& decoder, const std::string& bytes,
                    const std::vector<Clock::duration>& gaps, Clock::time_point start = kStart) {
  Keys keys;
  const auto take = [&](Clock::time_point at) {
    while (auto key = decoder.next(at)) keys.push_back(*key);
  };
  Clock::time_point now = start;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i < gaps.size()) now += gaps[i];
    while (const auto deadline = decoder.deadline()) {
      if (*deadline > now) break;
      take(*deadline);
    }
    decoder.push(static_cast<std::uint8_t>(bytes[i]), now);
    take(now);
  }
  take(now + KeyDecoder::kSequenceGuard);
  EXPECT_FALSE(decoder.hasInput());
  return keys;
}

// The bytes `gap` apart.
Keys decode(KeyDecoder& decoder, const std::string& bytes, Clock::duration gap = 0ms,
            Clock::time_point start = kStart) {
  return decodeWithGaps(decoder, bytes, std::vector<Clock::duration>(bytes.size(), gap), start);
}

Keys decode(const std::string& bytes, Clock::duration gap = 0ms) {
  KeyDecoder decoder;
  return decode(decoder, bytes, gap);
}

struct Sequence {
  const char* terminal;
  const char* what;
  std::string bytes;
};

// Every cursor, editing and function key of the common terminals.
const std::vector<Sequence>& terminalKeys() {
  static const std::vector<Sequence> sequences = {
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
      {"any", "e-acute", "\xc3\xa9"},         {"any", "box corner", "\xe2\x95\x94"},
  };
  return sequences;
}

// What terminals send that is no key: mouse reports left on by a program
// that crashed, answers to queries, strings echoed back.
const std::vector<Sequence>& noKeys() {
  static const std::vector<Sequence> sequences = {
      {"xterm", "X10 mouse press", "\x1b[M ny"},
      {"xterm", "mouse release, bytes past 127", "\x1b[M#\xe9\xff"},
      {"xterm", "mouse report of control bytes", std::string("\x1b[M\x03\r\x1b", 6)},
      {"xterm", "SGR mouse press", "\x1b[<0;12;5M"},
      {"xterm", "SGR mouse release", "\x1b[<0;12;5m"},
      {"xterm", "OSC ended by BEL", "\x1b]11;rgb:0000/0000/0000\x07"},
      {"xterm", "OSC ended by ST", "\x1b]0;n title y\x1b\\"},
      {"xterm", "OSC holding UTF-8", "\x1b]2;caf\xc3\xa9\x07"},
      {"xterm", "DCS", "\x1bP1$r0m\x1b\\"},
      {"any", "APC", "\x1b_nothing\x1b\\"},
      {"any", "PM", "\x1b^private\x1b\\"},
      {"any", "SOS", "\x1bXstart\x07"},
      {"xterm", "an OSC past the length bound", "\x1b]52;c;" + std::string(5000, 'n') + "\x07"},
      {"any", "ESC # 8", "\x1b#8"},
      {"any", "ESC ( B", "\x1b(B"},
      {"any", "ESC ) 0", "\x1b)0"},
  };
  return sequences;
}

// Every cursor, editing and function key of the common terminals is one key
// without a character, and it ends exactly where the terminal's sequence ends:
// the "x" typed right behind it must come out as itself.
TEST(KeyDecoder, TerminalKeySequencesAreOneKeyWithoutCharacter) {
  const auto& sequences = terminalKeys();
  for (const Sequence& s : sequences) {
    if (s.bytes[0] != kEsc) continue;  // the characters are another test's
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
  const auto& sequences = noKeys();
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
  EXPECT_EQ(decoder.deadline(), kStart + KeyDecoder::kDefaultEscDelay);
  EXPECT_EQ(decoder.next(kStart + KeyDecoder::kDefaultEscDelay - 1ms), std::nullopt);
  EXPECT_TRUE(decoder.hasInput());
  EXPECT_EQ(decoder.next(kStart + KeyDecoder::kDefaultEscDelay), ch(kEsc));
  EXPECT_FALSE(decoder.hasInput());
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  EXPECT_EQ(decoder.next(kStart + 1s), std::nullopt);
}

// ESCDELAY in milliseconds, as for ncurses programs; whatever is not a
// plain number up to the longest delay leaves the default.
TEST(KeyDecoder, EscDelayComesFromEscdelayAndBadValuesAreIgnored) {
  struct Case {
    const char* value;
    std::chrono::milliseconds delay;
  };
  const auto fallback = KeyDecoder::kDefaultEscDelay;
  const Case cases[] = {
      {nullptr, fallback}, {"", fallback},       {"0", 0ms},           {"25", 25ms},
      {"0300", 300ms},     {"1000", 1000ms},     {"1001", fallback},   {"-5", fallback},
      {"+5", fallback},    {" 25", fallback},    {"25 ", fallback},    {"25ms", fallback},
      {"abc", fallback},   {"2.5", fallback},    {"99999999999999999999999999", fallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : std::string("\"") + c.value + "\"");
    EXPECT_EQ(KeyDecoder::escDelayFrom(c.value), c.delay);
    // The delay is what the decoder then waits for a lone Esc.
    KeyDecoder decoder;
    decoder.setEscDelay(KeyDecoder::escDelayFrom(c.value));
    decoder.push(kEsc, kStart);
    if (c.delay > 0ms) {
      EXPECT_EQ(decoder.next(kStart + c.delay - 1ms), std::nullopt);
    }
    EXPECT_EQ(decoder.next(kStart + c.delay), ch(kEsc));
    // Kept across a Ctrl-Break's clear.
    decoder.push(kEsc, kStart);
    decoder.clear();
    decoder.push(kEsc, kStart);
    EXPECT_EQ(decoder.deadline(), kStart + c.delay);
  }
}

// A key split by a slow link or a busy machine is still the same key: a
// pause of 60 ms or 500 ms at any byte boundary, or at all of them, changes
// nothing, and a string or mouse report split anywhere still types nothing.
// Right after the lone ESC the Esc delay decides: 60 ms is within the
// default; for 500 ms the user of such a link sets ESCDELAY above it.
TEST(KeyDecoder, ASequenceSplitAnywhereGivesTheSameKeys) {
  std::vector<Sequence> sequences = terminalKeys();
  const auto& none = noKeys();
  sequences.insert(sequences.end(), none.begin(), none.end());
  for (const Sequence& s : sequences) {
    SCOPED_TRACE(std::string(s.terminal) + " " + s.what);
    const std::string bytes = s.bytes + "y";
    const Keys whole = decode(bytes);
    for (const Clock::duration gap : {Clock::duration{60ms}, Clock::duration{500ms}}) {
      SCOPED_TRACE(std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(gap).count()) + " ms");
      // Long strings are split at their start and end only: the bytes between are alike.
      for (std::size_t at = 1; at < s.bytes.size(); ++at) {
        if (at > 8 && at + 8 < s.bytes.size()) continue;
        SCOPED_TRACE("split before byte " + std::to_string(at));
        std::vector<Clock::duration> gaps(bytes.size(), 0ms);
        gaps[at] = gap;
        KeyDecoder decoder;
        if (at == 1 && s.bytes[0] == kEsc) decoder.setEscDelay(KeyDecoder::escDelayFrom("600"));
        EXPECT_EQ(decodeWithGaps(decoder, bytes, gaps), whole);
      }
      std::vector<Clock::duration> everywhere(s.bytes.size(), gap);
      everywhere[0] = 0ms;
      KeyDecoder decoder;
      decoder.setEscDelay(KeyDecoder::escDelayFrom("600"));
      EXPECT_EQ(decodeWithGaps(decoder, bytes, everywhere), whole) << "split everywhere";
    }
  }
  // The split from a slow link: "ab", ESC "[1;", a pause, "5Ccd" is the name
  // "abcd" and a key that types nothing.
  const std::string typed = "ab\x1b[1;5Ccd";
  std::vector<Clock::duration> gaps(typed.size(), 0ms);
  gaps[6] = 500ms;
  EXPECT_EQ(decode(typed), (Keys{ch('a'), ch('b'), kNoChar, ch('c'), ch('d')}));
  KeyDecoder decoder;
  EXPECT_EQ(decodeWithGaps(decoder, typed, gaps), (Keys{ch('a'), ch('b'), kNoChar, ch('c'), ch('d')}));
}

// A program that comes late to its input (a loaded machine) finds all the
// bytes of a key waiting, long after the Esc delay: they are one key,
// never Esc and typed characters. Only a reader that found nothing waiting
// at the deadline lets the ESC be Esc.
TEST(KeyDecoder, BytesThatWereAllWaitingAreOneKeyHoweverLateTheyAreRead) {
  for (const Sequence& s : terminalKeys()) {
    SCOPED_TRACE(std::string(s.terminal) + " " + s.what);
    const std::string bytes = s.bytes + "y";
    KeyDecoder decoder;
    Keys keys;
    decoder.push(static_cast<std::uint8_t>(bytes[0]), kStart);
    EXPECT_EQ(decoder.next(kStart), std::nullopt);
    // The reader was busy for 3 s; then it takes the rest in one read.
    const auto late = kStart + 3s;
    decoder.push(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 1, bytes.size() - 1, late);
    while (auto key = decoder.next(late)) keys.push_back(*key);
    decoder.endOfInput();
    while (auto key = decoder.next(late)) keys.push_back(*key);
    EXPECT_EQ(keys, decode(bytes));
  }
  // Esc pressed, the reader woke at the delay and found nothing: Esc, and
  // "[A" typed by hand afterwards are two characters.
  KeyDecoder decoder;
  decoder.push(kEsc, kStart);
  EXPECT_EQ(decoder.next(kStart + KeyDecoder::kDefaultEscDelay), ch(kEsc));
  decoder.push('[', kStart + 1s);
  decoder.push('A', kStart + 1s);
  EXPECT_EQ(decoder.next(kStart + 1s), ch('['));
  EXPECT_EQ(decoder.next(kStart + 1s), ch('A'));
}

// Once a sequence has begun its rest is awaited for the guard, counted from
// its last byte; then it is given up, typing nothing: a key sequence is one
// key without a character, a string or a mouse report no key at all.
TEST(KeyDecoder, ASequenceThatNeverEndsIsGivenUpAtTheGuardTypingNothing) {
  struct Case {
    const char* what;
    std::string bytes;
    Keys keys;
  };
  const Case cases[] = {
      {"CSI", "\x1b[1;5", {kNoChar}},
      {"SS3", "\x1bO", {kNoChar}},
      {"Linux F-key", "\x1b[[", {kNoChar}},
      {"UTF-8 character", "\xe2\x95", {kNoChar}},
      {"Alt+UTF-8", "\x1b\xc3", {kNoChar}},
      {"OSC", "\x1b]0;never ending title", {}},
      {"DCS", "\x1bPq#0;2;0;0;0", {}},
      {"APC", "\x1b_G", {}},
      {"X10 mouse report", "\x1b[M n", {}},
      {"SGR mouse report", "\x1b[<0;12;", {}},
      {"string past the length bound", "\x1b]52;c;" + std::string(4000, 'n'), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyDecoder decoder;
    decoder.push(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(), kStart);
    EXPECT_EQ(decoder.deadline(), kStart + KeyDecoder::kSequenceGuard);
    EXPECT_EQ(decoder.next(kStart + KeyDecoder::kSequenceGuard - 1ms), std::nullopt);
    Keys keys;
    while (auto key = decoder.next(kStart + KeyDecoder::kSequenceGuard)) keys.push_back(*key);
    EXPECT_EQ(keys, c.keys);
    EXPECT_FALSE(decoder.hasInput());
    // What comes after is new.
    EXPECT_EQ(decode(decoder, "y", 0ms, kStart + 2s), Keys{ch('y')});
  }
  // The guard counts from the last byte: a string that keeps coming is
  // still being swallowed, whatever it holds.
  KeyDecoder decoder;
  decoder.push(reinterpret_cast<const std::uint8_t*>("\x1b]0;"), 4, kStart);
  for (int i = 1; i <= 10; ++i) decoder.push('y', kStart + i * 900ms);
  EXPECT_EQ(decoder.next(kStart + 10 * 900ms + 999ms), std::nullopt);
  EXPECT_EQ(decoder.next(kStart + 10 * 900ms + 1s), std::nullopt);
  EXPECT_FALSE(decoder.hasInput());
}

// The device hands the decoder what one read brought, a block at a time: the
// guard of a sequence runs from the block that brought its last bytes, not
// from the one that began it, and a block is one arrival, all of its bytes
// at its own time, however late it was read after the one before.
TEST(KeyDecoder, ASequenceReadInBlocksIsGuardedFromItsLastBlock) {
  struct Block {
    Clock::duration at;
    std::string bytes;
  };
  struct Case {
    const char* what;
    std::vector<Block> blocks;  // the last one ends the sequence
    Keys keys;
  };
  const Case cases[] = {
      {"a CSI key in three blocks",
       {{0ms, "\x1b["}, {900ms, "1;"}, {1800ms, "5"}, {2700ms, "A"}},
       {kNoChar}},
      {"a title in blocks of several bytes",
       {{0ms, "\x1b]0;"}, {800ms, "a long "}, {1600ms, "title"}, {2500ms, "\x07"}},
       {}},
      {"a UTF-8 character cut by the reads", {{0ms, "\xe2"}, {900ms, "\x95"}, {1800ms, "\x90"}}, {ch(0xCD)}},
      {"the rest of a key read late, in one block", {{0ms, "\x1b["}, {3s, "1;5"}, {3900ms, "A"}}, {kNoChar}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyDecoder decoder;
    Keys keys;
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
      const Block& block = c.blocks[i];
      const Clock::time_point at = kStart + block.at;
      decoder.push(reinterpret_cast<const std::uint8_t*>(block.bytes.data()), block.bytes.size(), at);
      while (auto key = decoder.next(at)) keys.push_back(*key);
      if (i + 1 == c.blocks.size()) break;
      // Held until the guard has passed since this block, not the first.
      ASSERT_TRUE(decoder.hasInput());
      EXPECT_EQ(decoder.deadline(), at + KeyDecoder::kSequenceGuard);
      EXPECT_EQ(decoder.next(at + KeyDecoder::kSequenceGuard - 1ms), std::nullopt);
    }
    EXPECT_EQ(keys, c.keys);
    EXPECT_FALSE(decoder.hasInput());
  }
}

// The end of the input lets what is held become a key at once.
TEST(KeyDecoder, TheEndOfTheInputSettlesWhatIsHeld) {
  struct Case {
    const char* what;
    std::string bytes;
    Keys keys;
  };
  const Case cases[] = {
      {"lone ESC", "a\x1b", {ch('a'), ch(kEsc)}},
      {"CSI", "\x1b[1", {kNoChar}},
      {"string", "\x1b]0;t", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyDecoder decoder;
    decoder.push(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(), kStart);
    decoder.endOfInput();
    Keys keys;
    while (auto key = decoder.next(kStart)) keys.push_back(*key);
    EXPECT_EQ(keys, c.keys);
    EXPECT_FALSE(decoder.hasInput());
  }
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
  EXPECT_EQ(decoder.next(kStart + KeyDecoder::kDefaultEscDelay), ch(kEsc));
}

}  // namespace
}  // namespace zev
