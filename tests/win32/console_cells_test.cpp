// The screen as the cells of a console window, for consoles without a VT mode.
#include <gtest/gtest.h>

#include "platform/cp437.hpp"
#include "platform/win32/console_cells.hpp"

namespace zev::win32 {
namespace {

const ConsoleCell& cellAt(const ConsoleFrame& frame, int column, int row) {
  return frame.cells.at(static_cast<std::size_t>((row - 1) * frame.columns + column - 1));
}

Screen sampleScreen() {
  Screen screen;
  screen.setAttribute(makeAttribute(11, 0));
  screen.write("title");
  screen.gotoXY(1, 3);
  screen.setAttribute(makeAttribute(14, 1, true));
  screen.write(std::string("\x01\xC9" "A\0", 4));
  screen.gotoXY(5, 25);
  return screen;
}

TEST(ConsoleCells, GlyphsAndColoursAreThePcsWithoutBlink) {
  const ConsoleFrame frame = consoleFrame(sampleScreen(), 80, 25);
  ASSERT_EQ(frame.columns, 80);
  ASSERT_EQ(frame.rows, 25);
  EXPECT_EQ(cellAt(frame, 1, 1), (ConsoleCell{u't', 11}));
  // Yellow on blue blinking: blink is bit 7, a bright background on a console.
  EXPECT_EQ(cellAt(frame, 1, 3), (ConsoleCell{u'\u263a', 0x1E}));
  EXPECT_EQ(cellAt(frame, 2, 3), (ConsoleCell{u'\u2554', 0x1E}));
  EXPECT_EQ(cellAt(frame, 3, 3), (ConsoleCell{u'A', 0x1E}));
  EXPECT_EQ(cellAt(frame, 4, 3), (ConsoleCell{u' ', 0x1E})) << "byte 0 shows as a blank";
  EXPECT_EQ(cellAt(frame, 80, 25), (ConsoleCell{u' ', 7}));
  EXPECT_EQ(frame.cursorColumn, 4);
  EXPECT_EQ(frame.cursorRow, 24);
}

TEST(ConsoleCells, WithoutColourBrightTextIsWhiteAndTheRestGrey) {
  const ConsoleFrame frame = consoleFrame(sampleScreen(), 80, 25, false);
  EXPECT_EQ(cellAt(frame, 1, 1).attributes, 0x0F) << "light cyan";
  EXPECT_EQ(cellAt(frame, 1, 3).attributes, 0x0F) << "yellow on blue";
  EXPECT_EQ(cellAt(frame, 80, 25).attributes, 0x07);
}

TEST(ConsoleCells, WindowSizesMapRowsAsOnATerminal) {
  struct Case {
    int columns, rows;
    int frameColumns, frameRows;
    int rowOfScreenRow3;  // 1-based in the frame
    int cursorRow;        // 0-based, for the screen's cursor on row 25
  };
  const Case cases[] = {
      {80, 25, 80, 25, 3, 24},  // as on DOS
      {100, 30, 80, 25, 3, 24},  // the rest of a larger window is not painted
      {80, 24, 80, 24, 2, 23},  // row 2 left out
      {60, 12, 60, 12, 2, 11},  // what fits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    const ConsoleFrame frame = consoleFrame(sampleScreen(), c.columns, c.rows);
    EXPECT_EQ(frame.columns, c.frameColumns);
    EXPECT_EQ(frame.rows, c.frameRows);
    EXPECT_EQ(frame.cells.size(), static_cast<std::size_t>(c.frameColumns * c.frameRows));
    EXPECT_EQ(cellAt(frame, 3, c.rowOfScreenRow3).glyph, u'A');
    EXPECT_EQ(frame.cursorRow, c.cursorRow);
  }
}

TEST(ConsoleCells, ACursorOnTheLeftOutRowStandsOnTheTitleRow) {
  Screen screen;
  screen.gotoXY(7, 2);
  const ConsoleFrame frame = consoleFrame(screen, 80, 24);
  EXPECT_EQ(frame.cursorRow, 0);
  EXPECT_EQ(frame.cursorColumn, 6);
}

}  // namespace
}  // namespace zev::win32
