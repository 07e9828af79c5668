#include "platform/terminal_writer.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/cp437.hpp"
#include "tests/support/terminal_oracle.hpp"
#include "tests/terminal/vt_model.hpp"

namespace zev {
namespace {

using test::VtModel;

using test::ansiBackground;
using test::ansiForeground;

Screen screenOf(std::uint8_t fill, Attribute attr) {
  Screen s;
  s.setAttribute(attr);
  for (int row = 1; row <= kScreenRows; ++row)
    for (int column = 1; column <= kScreenColumns; ++column) {
      s.gotoXY(column, row);
      s.putAt(column, row, fill);
    }
  s.gotoXY(1, 1);
  return s;
}

// What the terminal shows equals the screen under the row mapping the tests
// expect (which the writer, placing the cursor by its own, must share), and
// nothing outside the screen's area was touched.
void expectShows(const VtModel& vt, const TerminalWriter& writer, const Screen& screen,
                 int vtColumns, int vtRows) {
  ASSERT_TRUE(vt.faults().empty()) << vt.faults().front();
  for (int row = 1; row <= vtRows; ++row) {
    const int screenRow = test::screenRowShownOn(row, vtRows);
    if (screenRow != 0) {
      ASSERT_EQ(writer.terminalRowOf(screenRow), row);
    }
    for (int column = 1; column <= vtColumns; ++column) {
      const test::VtCell& shown = vt.at(column, row);
      if (screenRow == 0 || column > kScreenColumns) {
        EXPECT_FALSE(shown.touched) << "outside the screen at " << column << "," << row;
        continue;
      }
      const Cell& cell = screen.cellAt(column, screenRow);
      ASSERT_EQ(shown.ch, cp437::toUnicode(cell.ch)) << "at " << column << "," << row;
      ASSERT_EQ(shown.fg, ansiForeground(cell.attr)) << "at " << column << "," << row;
      ASSERT_EQ(shown.bg, ansiBackground(cell.attr)) << "at " << column << "," << row;
      ASSERT_EQ(shown.blink, blinks(cell.attr)) << "at " << column << "," << row;
    }
  }
}

TEST(TerminalWriter, ColoursFollowThePcToAnsiOrder) {
  struct Case {
    Attribute attr;
    const char* sgr;
  };
  const Case cases[] = {
      {makeAttribute(7, 0), "\x1b[0;37;40m"},     {makeAttribute(1, 0), "\x1b[0;34;40m"},
      {makeAttribute(4, 0), "\x1b[0;31;40m"},     {makeAttribute(3, 6), "\x1b[0;36;43m"},
      {makeAttribute(6, 1), "\x1b[0;33;44m"},     {makeAttribute(14, 0), "\x1b[0;93;40m"},
      {makeAttribute(11, 0), "\x1b[0;96;40m"},    {makeAttribute(9, 4), "\x1b[0;94;41m"},
      {makeAttribute(15, 0, true), "\x1b[0;97;40;5m"}, {makeAttribute(8, 7), "\x1b[0;90;47m"},
  };
  for (const Case& c : cases) {
    TerminalWriter writer(true);
    const std::string out = writer.frame(screenOf('A', c.attr));
    EXPECT_NE(out.find(std::string(c.sgr) + "A"), std::string::npos)
        << "attribute " << int(c.attr);
  }
}

TEST(TerminalWriter, EveryAttributeAndEveryByteArriveAsTheirColourAndGlyph) {
  // All 256 attributes and all 256 bytes on one screen, so that every
  // attribute change is a change from some other attribute.
  Screen screen;
  for (int i = 0; i < kScreenColumns * kScreenRows; ++i) {
    const int column = i % kScreenColumns + 1;
    const int row = i / kScreenColumns + 1;
    screen.setAttribute(static_cast<Attribute>((i * 7) % 256));
    screen.putAt(column, row, static_cast<std::uint8_t>(i % 256));
  }
  TerminalWriter writer(true);
  VtModel vt(80, 25);
  vt.apply(writer.frame(screen));
  expectShows(vt, writer, screen, 80, 25);
}

TEST(TerminalWriter, NoCellByteReachesTheTerminalAsAControlByte) {
  // A text holding escape sequences and control bytes shows them as glyphs;
  // the model terminal reports any of them that steers it instead.
  static constexpr char kHostile[] = "\x1b[2J\x1b]0;x\x07\0\r\n\x7f\x9b\x1b";
  Screen screen;
  screen.write(std::string_view(kHostile, sizeof kHostile - 1));
  for (const bool utf8 : {true, false}) {
    TerminalWriter writer(utf8);
    const std::string out = writer.frame(screen);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const auto c = static_cast<unsigned char>(out[i]);
      if (c == 0x1b) {
        EXPECT_EQ(out[i + 1], '[') << "at " << i;
      } else {
        EXPECT_FALSE(c < 0x20 && c != '\r') << "byte " << int(c) << " at " << i;
      }
    }
  }
  TerminalWriter writer(true);
  VtModel vt(80, 25);
  vt.apply(writer.frame(screen));
  expectShows(vt, writer, screen, 80, 25);
  EXPECT_EQ(vt.at(1, 1).ch, U'\u2190');  // ESC
  EXPECT_EQ(vt.at(11, 1).ch, U' ');      // NUL
}

TEST(TerminalWriter, WithoutUtf8OnlyPrintableAsciiIsSentAsItIs) {
  Screen screen;
  screen.write("A~\x01\xB3\x80 z");
  TerminalWriter writer(false);
  const std::string out = writer.frame(screen);
  EXPECT_NE(out.find("A~??? z"), std::string::npos);
  for (const char c : out) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

TEST(TerminalWriter, FirstFrameClearsAndLaterFramesSendOnlyTheDifference) {
  TerminalWriter writer(true);
  Screen screen;
  screen.write("hello");
  const std::string first = writer.frame(screen);
  EXPECT_EQ(first.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0U);
  EXPECT_EQ(writer.counters().cells, 80U * 25U);  // blanks too: a clear is no PC colour

  // Nothing changed: nothing at all is sent, the cursor is already there.
  EXPECT_EQ(writer.frame(screen), "");

  // One cell elsewhere, same colour: a move, the glyph, the cursor back.
  Screen changed = screen;
  changed.putAt(40, 12, 'X');
  const std::string one = writer.frame(changed);
  EXPECT_EQ(one, "\x1b[12;40HX\x1b[1;6H");
  EXPECT_EQ(writer.counters().cells, 80U * 25U + 1U);

  // One cell in a new colour merges the change into a single SGR.
  Screen coloured = changed;
  coloured.setAttribute(makeAttribute(14, 1, true));
  coloured.putAt(41, 12, 'Y');
  EXPECT_EQ(writer.frame(coloured), "\x1b[12;41H\x1b[93;44;5mY\x1b[1;6H");

  // Typing at the cursor: no move before the glyph, none after it.
  Screen typed = coloured;
  typed.setAttribute(7);
  typed.write("!");
  EXPECT_EQ(writer.frame(typed), "\x1b[37;40;25m!");
  EXPECT_EQ(writer.counters().frames, 5U);
}

TEST(TerminalWriter, MovesWithinARowUseTheShorterSequence) {
  TerminalWriter writer(true);
  Screen screen;
  writer.frame(screen);
  Screen next = screen;
  next.putAt(20, 1, 'a');
  next.putAt(23, 1, 'c');  // two unchanged blanks are resent, not jumped
  next.putAt(70, 1, 'b');
  next.gotoXY(1, 1);
  EXPECT_EQ(writer.frame(next), "\x1b[20Ga  c\x1b[70Gb\r");
}

TEST(TerminalWriter, InvalidateRepaintsEverything) {
  TerminalWriter writer(true);
  Screen screen;
  screen.write("text");
  VtModel vt(80, 25);
  vt.apply(writer.frame(screen));
  writer.invalidate();
  VtModel fresh(80, 25);  // what a suspended shell may have left: unknown
  fresh.apply(writer.frame(screen));
  EXPECT_EQ(fresh.clears(), 1);
  expectShows(fresh, writer, screen, 80, 25);
  EXPECT_EQ(writer.counters().cells, 2U * 80U * 25U);
}

TEST(TerminalWriter, TwentyFourRowsLeaveOutScreenRowTwo) {
  Screen screen;
  screen.write("title");
  screen.gotoXY(1, 2);
  screen.write("row two is not shown");
  screen.gotoXY(1, 3);
  screen.write("first window row");
  screen.gotoXY(1, 25);
  screen.write("last row");
  screen.gotoXY(9, 25);

  TerminalWriter writer(true, 80, 24);
  EXPECT_EQ(writer.terminalRowOf(1), 1);
  EXPECT_EQ(writer.terminalRowOf(2), 0);
  EXPECT_EQ(writer.terminalRowOf(3), 2);
  EXPECT_EQ(writer.terminalRowOf(25), 24);
  VtModel vt(80, 24);
  vt.apply(writer.frame(screen));
  expectShows(vt, writer, screen, 80, 24);
  EXPECT_EQ(vt.at(1, 2).ch, U'f');
  EXPECT_EQ(vt.cursorRow(), 24);
  EXPECT_EQ(vt.cursorColumn(), 9);
}

TEST(TerminalWriter, ABiggerTerminalIsUntouchedOutsideTheScreen) {
  Screen screen = screenOf('#', makeAttribute(2, 1));
  screen.gotoXY(80, 25);
  TerminalWriter writer(true, 100, 30);
  VtModel vt(100, 30);
  vt.apply(writer.frame(screen));
  expectShows(vt, writer, screen, 100, 30);
  EXPECT_EQ(vt.cursorRow(), 25);
  EXPECT_EQ(vt.cursorColumn(), 80);
}

TEST(TerminalWriter, ASmallerTerminalGetsWhatFitsAndNeverWrapsOrScrolls) {
  Screen screen = screenOf('#', 7);
  screen.gotoXY(80, 25);
  for (const auto& [columns, rows] : {std::pair{60, 10}, std::pair{80, 12}, std::pair{1, 1}}) {
    TerminalWriter writer(true);
    writer.frame(screen);
    writer.resize(columns, rows);
    VtModel vt(columns, rows);
    vt.apply(writer.frame(screen));
    expectShows(vt, writer, screen, columns, rows);
    EXPECT_EQ(vt.cursorRow(), rows);
    EXPECT_EQ(vt.cursorColumn(), columns);
  }
}

TEST(TerminalWriter, RandomEditsAlwaysLeaveTheTerminalShowingTheScreen) {
  // Whatever order cells change in, the difference sent must land every
  // glyph in its place: a wrong idea of where the cursor or colour stands
  // shows up here as a misplaced cell.
  std::mt19937 random(20261220);
  for (const auto& [columns, rows] : {std::pair{80, 25}, std::pair{80, 24}, std::pair{81, 26}}) {
    TerminalWriter writer(true, columns, rows);
    VtModel vt(columns, rows);
    Screen screen;
    for (int frame = 0; frame < 200; ++frame) {
      const int edits = static_cast<int>(random() % 40);
      for (int e = 0; e < edits; ++e) {
        screen.setAttribute(static_cast<Attribute>(random() % 4 == 0 ? random() % 256 : 7));
        const int column = static_cast<int>(random() % 80) + 1;
        const int row = static_cast<int>(random() % 25) + 1;
        const int run = static_cast<int>(random() % 6) + 1;
        for (int k = 0; k < run && column + k <= 80; ++k)
          screen.putAt(column + k, row, static_cast<std::uint8_t>(random() % 256));
      }
      screen.gotoXY(static_cast<int>(random() % 80) + 1, static_cast<int>(random() % 25) + 1);
      vt.apply(writer.frame(screen));
      ASSERT_NO_FATAL_FAILURE(expectShows(vt, writer, screen, columns, rows)) << "frame " << frame;
      ASSERT_EQ(vt.cursorRow(), test::cursorRowOn(screen.cursorRow(), rows));
      ASSERT_EQ(vt.cursorColumn(), screen.cursorColumn());
    }
  }
}

TEST(TerminalWriter, ReleaseHandsBackDefaultColoursAndAVisibleCursor) {
  TerminalWriter writer(true);
  Screen screen;
  screen.setAttribute(makeAttribute(14, 1));
  screen.write("x");
  writer.frame(screen);
  const auto before = writer.counters().bytes;
  EXPECT_EQ(writer.release(), "\x1b[0m\x1b[?25h");
  EXPECT_EQ(writer.counters().bytes, before + 10);
  // After a release the colour is sent whole again.
  screen.write("y");
  EXPECT_NE(writer.frame(screen).find("\x1b[0;93;44my"), std::string::npos);
}

}  // namespace
}  // namespace zev
