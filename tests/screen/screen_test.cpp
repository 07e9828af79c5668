// The screen model on its own: cells, colours, the window, wrapping and
// scrolling, read back cell by cell.
#include <gtest/gtest.h>

#include "platform/screen.hpp"

namespace zev {
namespace {

Screen framedScreen() {
  Screen s;
  s.write("TITLE");
  s.lineBreak();
  s.lineBreak();
  s.setWindow(1, 3, kScreenColumns, kScreenRows);
  return s;
}

TEST(Screen, TextColourRuleKeepsBackgroundAndTurnsSixteenAndUpIntoBlink) {
  struct Case {
    Attribute before;
    int colour;
    Attribute after;
  };
  const Case cases[] = {
      {0x07, 14, 0x0E},  // yellow on black
      {0x17, 11, 0x1B},  // light cyan keeps the blue background
      {0x07, 31, 0x8F},  // white, blinking
      {0x8F, 7, 0x07},   // blink switched off again
      {0x4E, 16, 0xC0},  // 16 is black blinking, background red stays
  };
  for (const Case& c : cases) {
    Screen s;
    s.setAttribute(c.before);
    s.setTextColor(c.colour);
    EXPECT_EQ(s.attribute(), c.after) << "colour " << c.colour;
  }
}

TEST(Screen, WritesEveryByteAsACellInTheAttributeInForce) {
  Screen s;
  s.setAttribute(0x1E);
  s.write(std::string("A\x1b[2J\r\n\0", 8));
  const char expected[] = {'A', 27, '[', '2', 'J', 13, 10, 0};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(s.cellAt(1 + i, 1).ch, static_cast<std::uint8_t>(expected[i]));
    EXPECT_EQ(s.cellAt(1 + i, 1).attr, 0x1E);
  }
  EXPECT_EQ(s.whereX(), 9);
  EXPECT_EQ(s.whereY(), 1);
}

TEST(Screen, WindowCoordinatesAreRelativeToTheWindow) {
  Screen s = framedScreen();
  EXPECT_EQ(s.whereX(), 1);
  EXPECT_EQ(s.whereY(), 1);
  EXPECT_EQ(s.cursorRow(), 3);
  s.gotoXY(1, 21);
  EXPECT_EQ(s.cursorRow(), 23);
  s.gotoXY(81, 1);  // outside: ignored
  EXPECT_EQ(s.whereX(), 1);
  EXPECT_EQ(s.whereY(), 21);
}

TEST(Screen, WritingTheEightiethColumnWrapsAtOnce) {
  Screen s = framedScreen();
  s.write(std::string(80, 'x'));
  EXPECT_EQ(s.whereX(), 1);
  EXPECT_EQ(s.whereY(), 2);
  s.write("yz");
  EXPECT_EQ(s.cellAt(1, 4).ch, 'y');
  EXPECT_EQ(s.cellAt(80, 3).ch, 'x');
}

TEST(Screen, ScrollingMovesOnlyTheWindowAndBlanksTheNewRowInTheAttribute) {
  Screen s = framedScreen();
  for (int i = 1; i <= 23; ++i) {
    s.write("row" + std::to_string(i));
    if (i < 23) s.lineBreak();
  }
  EXPECT_EQ(s.trimmedRow(25), "row23");
  s.setAttribute(0x1F);
  s.lineBreak();  // on the last row: scrolls
  EXPECT_EQ(s.scrollCount(), 1u);
  EXPECT_EQ(s.trimmedRow(1), "TITLE");
  EXPECT_EQ(s.trimmedRow(2), "");
  EXPECT_EQ(s.trimmedRow(3), "row2");
  EXPECT_EQ(s.trimmedRow(24), "row23");
  EXPECT_EQ(s.cellAt(40, 25), (Cell{' ', 0x1F}));
  EXPECT_EQ(s.whereY(), 23);

  // A wrap on the last row scrolls too.
  s.gotoXY(80, 23);
  s.write("!");
  EXPECT_EQ(s.scrollCount(), 2u);
  EXPECT_EQ(s.cellAt(80, 24).ch, '!');
}

TEST(Screen, ClearingTheWindowLeavesTheRowsAboveIt) {
  Screen s = framedScreen();
  s.write("text");
  s.setAttribute(0x70);
  s.clearWindow();
  EXPECT_EQ(s.trimmedRow(1), "TITLE");
  EXPECT_EQ(s.cellAt(1, 3), (Cell{' ', 0x70}));
  EXPECT_EQ(s.cellAt(80, 25), (Cell{' ', 0x70}));
  EXPECT_EQ(s.cellAt(1, 1).attr, 0x07);
  EXPECT_EQ(s.whereX(), 1);
  EXPECT_EQ(s.whereY(), 1);
}

TEST(Screen, PutAtChangesOneCellAndNotTheCursor) {
  Screen s = framedScreen();
  s.write("abc");
  s.putAt(2, 1, ' ');
  EXPECT_EQ(s.trimmedRow(3), "a c");
  EXPECT_EQ(s.whereX(), 4);
  s.putAt(0, 1, 'x');  // outside the window: nothing
  s.putAt(81, 1, 'x');
  EXPECT_EQ(s.trimmedRow(3), "a c");
}

}  // namespace
}  // namespace zev
