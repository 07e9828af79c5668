#include "platform/screen.hpp"

#include <algorithm>
#include <atomic>

namespace zev {

namespace {

// The operations that change screens are numbered across all screens, so a
// stamp names one content wherever a copy of the screen went since.
std::atomic<std::uint64_t> lastChange{0};

// The row joins the stamp: one operation changes many rows, each to its own
// contents.
constexpr int kRowBits = 5;
static_assert(kScreenRows < (1 << kRowBits));

}  // namespace

Screen::Screen() {
  beginChange();
  for (int row = 1; row <= kScreenRows; ++row) touch(row, 1, kScreenColumns);
}

void Screen::beginChange() { change_ = lastChange.fetch_add(1, std::memory_order_relaxed) + 1; }

void Screen::touch(int row, int first, int last) {
  RowNote& note = rows_[rowIndex(row)];
  if ((note.stamp >> kRowBits) == change_) {
    // Changed again by the same operation: the same contents go on growing.
    note.first = static_cast<std::uint8_t>(std::min<int>(note.first, first));
    note.last = static_cast<std::uint8_t>(std::max<int>(note.last, last));
    return;
  }
  note.before = note.stamp;
  note.stamp = (change_ << kRowBits) | static_cast<std::uint64_t>(row);
  note.first = static_cast<std::uint8_t>(first);
  note.last = static_cast<std::uint8_t>(last);
}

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
  beginChange();
  for (int row = top_; row <= bottom_; ++row) touch(row, left_, right_);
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
  // What the operation changes from here on is new contents, also in rows
  // that were moved: a stamp is never taken twice.
  beginChange();
  if (left_ == 1 && right_ == kScreenColumns) {
    // Whole rows moved up: each keeps the stamp of its contents.
    for (int row = top_; row < bottom_; ++row) rows_[rowIndex(row)] = rows_[rowIndex(row + 1)];
    RowNote& fresh = rows_[rowIndex(bottom_)];
    fresh.stamp = 0;  // no contents: touch gives it a stamp of its own
    touch(bottom_, 1, kScreenColumns);
  } else {
    for (int row = top_; row <= bottom_; ++row) touch(row, left_, right_);
  }
}

void Screen::lineBreak() {
  x_ = 1;
  if (y_ < windowHeight())
    ++y_;
  else
    scrollWindowUp();
}

void Screen::write(std::string_view bytes) {
  if (bytes.empty()) return;
  beginChange();
  // A run at a time: as much as the cursor's row of the window holds.
  while (!bytes.empty()) {
    const auto run = std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(windowWidth() - x_ + 1));
    const int row = cursorRow(), column = cursorColumn();
    Cell* const at = &cells_[index(column, row)];
    for (std::size_t i = 0; i < run; ++i) at[i] = Cell{static_cast<std::uint8_t>(bytes[i]), attr_};
    touch(row, column, column + static_cast<int>(run) - 1);
    bytes.remove_prefix(run);
    // Writing in the window's last column moves on to the next row at once.
    if (x_ + static_cast<int>(run) <= windowWidth())
      x_ += static_cast<int>(run);
    else
      lineBreak();
  }
}

void Screen::putAt(int x, int y, std::uint8_t ch) {
  if (x < 1 || y < 1 || x > windowWidth() || y > windowHeight()) return;
  cells_[index(left_ + x - 1, top_ + y - 1)] = Cell{ch, attr_};
  beginChange();
  touch(top_ + y - 1, left_ + x - 1, left_ + x - 1);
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
