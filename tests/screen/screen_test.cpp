// The screen model on its own: cells, colours, the window, wrapping and
// scrolling, read back cell by cell.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/screen.hpp"
#include "tests/support/test_seed.hpp"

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

// A text written at once lands as the same text written a byte at a time:
// runs end at the window's right edge, the last column moves on to the next
// row, and the window's last row scrolls, in any window and from any cursor.
TEST(Screen, ATextWrittenAtOnceIsTheTextWrittenByteByByte) {
  std::mt19937_64 random(test::testSeed());
  const auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (int round = 0; round < 2000; ++round) {
    Screen whole, bytes;
    const int left = pick(1, kScreenColumns), top = pick(1, kScreenRows);
    const int right = pick(left, kScreenColumns), bottom = pick(top, kScreenRows);
    for (Screen* s : {&whole, &bytes}) {
      s->setWindow(left, top, right, bottom);
      s->setAttribute(static_cast<Attribute>(round & 0xFF));
    }
    const int x = pick(1, right - left + 1), y = pick(1, bottom - top + 1);
    whole.gotoXY(x, y);
    bytes.gotoXY(x, y);
    std::string text(static_cast<std::size_t>(pick(1, 300)), ' ');
    for (char& c : text) c = static_cast<char>(pick(0, 255));
    const Screen before = whole;
    whole.write(text);
    for (const char c : text) bytes.write(std::string_view(&c, 1));
    ASSERT_TRUE(whole == bytes) << "window " << left << "," << top << "-" << right << "," << bottom
                                << " from " << x << "," << y << ", " << text.size() << " bytes";
    // And the note of what changed holds every changed cell, as a consumer
    // that redraws only those takes it.
    for (int row = 1; row <= kScreenRows; ++row) {
      const Screen::RowChange change = whole.rowChange(row);
      const bool sameStamp = whole.rowStamp(row) == before.rowStamp(row);
      for (int column = 1; column <= kScreenColumns; ++column) {
        if (whole.cellAt(column, row) == before.cellAt(column, row)) continue;
        ASSERT_FALSE(sameStamp) << "row " << row << " changed under its old stamp";
        if (change.before == before.rowStamp(row)) {
          ASSERT_TRUE(column >= change.first && column <= change.last)
              << "row " << row << " column " << column << " outside " << change.first << "-" << change.last;
        }
      }
    }
  }
}

}  // namespace
}  // namespace zev
