#include "platform/screen.hpp"

#include <algorithm>

namespace zev {

Screen::Screen() = default;

void Screen::setTextColor(int c) {
  const int foreground = c >= 16 ? c % 16 : c;
  const bool blink = c >= 16;
  attr_ = makeAttribute(foreground, backgroundOf(attr_), blink);
}

void Screen::setWindow(int left, int top, int right, int bottom) {
  left_ = std::clamp(left, 1, kScreenColumns);
  right_ = std::clamp(right, left_, kScreenColumns);
  top_ = std::clamp(top, 1, kScreenRows);
  bottom_ = std::clamp(bottom, top_, kScreenRows);
  x_ = 1;
  y_ = 1;
}

void Screen::gotoXY(int x, int y) {
  // Like the DOS console, a position outside the window is ignored.
  if (x < 1 || y < 1 || x > windowWidth() || y > windowHeight()) return;
  x_ = x;
  y_ = y;
}

void Screen::clearWindow() {
  for (int row = top_; row <= bottom_; ++row)
    for (int column = left_; column <= right_; ++column)
      cells_[index(column, row)] = Cell{' ', attr_};
  x_ = 1;
  y_ = 1;
}

void Screen::scrollWindowUp() {
  for (int row = top_; row < bottom_; ++row)
    for (int column = left_; column <= right_; ++column)
      cells_[index(column, row)] = cells_[index(column, row + 1)];
  for (int column = left_; column <= right_; ++column)
    cells_[index(column, bottom_)] = Cell{' ', attr_};
  ++scrolls_;
}

void Screen::lineBreak() {
  x_ = 1;
  if (y_ < windowHeight())
    ++y_;
  else
    scrollWindowUp();
}

void Screen::write(std::string_view bytes) {
  for (const char c : bytes) {
    cells_[index(cursorColumn(), cursorRow())] = Cell{static_cast<std::uint8_t>(c), attr_};
    if (x_ < windowWidth())
      ++x_;
    else
      lineBreak();
  }
}

void Screen::putAt(int x, int y, std::uint8_t ch) {
  if (x < 1 || y < 1 || x > windowWidth() || y > windowHeight()) return;
  cells_[index(left_ + x - 1, top_ + y - 1)] = Cell{ch, attr_};
}

std::string Screen::rowText(int row) const {
  std::string text(kScreenColumns, ' ');
  for (int column = 1; column <= kScreenColumns; ++column)
    text[static_cast<std::size_t>(column - 1)] = static_cast<char>(cellAt(column, row).ch);
  return text;
}

std::string Screen::trimmedRow(int row) const {
  std::string text = rowText(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string Screen::toString() const {
  std::string all;
  for (int row = 1; row <= kScreenRows; ++row) {
    if (row > 1) all += '\n';
    all += trimmedRow(row);
  }
  return all;
}

}  // namespace zev
