// The 80x25 text screen as a plain value: cells, the attribute in force, the
// working window and the cursor. Writing, wrapping, scrolling and clearing are
// pure operations on it; a terminal is only one consumer of it.
//
// Beside its contents a screen keeps a note of which rows changed, for the
// consumers that redraw it: each row carries a stamp that names its contents
// (two rows with the same stamp hold the same cells) and the columns its last
// change touched. The note is bookkeeping, not contents: two screens showing
// the same thing are equal whatever their stamps say.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zev {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

// A PC text attribute byte: bits 0-3 foreground (0-15), bits 4-6 background
// (0-7), bit 7 blink.
using Attribute = std::uint8_t;

constexpr int foregroundOf(Attribute a) { return a & 0x0F; }
constexpr int backgroundOf(Attribute a) { return (a >> 4) & 0x07; }
constexpr bool blinks(Attribute a) { return (a & 0x80) != 0; }
constexpr Attribute makeAttribute(int foreground, int background, bool blink = false) {
  return static_cast<Attribute>((foreground & 0x0F) | ((background & 0x07) << 4) |
                                (blink ? 0x80 : 0));
}

struct Cell {
  std::uint8_t ch = ' ';
  Attribute attr = 7;
  friend bool operator==(const Cell&, const Cell&) = default;
};

class Screen {
 public:
  Screen();

  // --- attribute in force ---
  Attribute attribute() const { return attr_; }
  void setAttribute(Attribute a) { attr_ = a; }
  // The creator's colour rule: c >= 16 means foreground c mod 16 with blink on,
  // otherwise foreground c with blink off; the background stays.
  void setTextColor(int c);

  // --- working window, in screen coordinates (1-based, inclusive) ---
  void setWindow(int left, int top, int right, int bottom);
  int windowTop() const { return top_; }
  int windowBottom() const { return bottom_; }
  int windowWidth() const { return right_ - left_ + 1; }
  int windowHeight() const { return bottom_ - top_ + 1; }

  // --- cursor, window-relative (1-based) ---
  void gotoXY(int x, int y);
  int whereX() const { return x_; }
  int whereY() const { return y_; }
  // The cursor in screen coordinates.
  int cursorColumn() const { return left_ + x_ - 1; }
  int cursorRow() const { return top_ + y_ - 1; }

  // --- output ---
  // Fills the window with blanks in the attribute in force; cursor to 1,1.
  void clearWindow();
  // Every byte becomes one cell, control bytes included: nothing in a text is
  // interpreted. Writing in the window's last column moves the cursor to the
  // next row at once, scrolling the window when it was the last row.
  void write(std::string_view bytes);
  // Column 1 of the next row, scrolling the window on its last row.
  void lineBreak();
  // Sets a cell inside the window without moving the cursor (line editing).
  void putAt(int x, int y, std::uint8_t ch);

  // --- reading back ---
  const Cell& cellAt(int column, int row) const { return cells_[index(column, row)]; }
  // The 80 cells of one screen row, column 1 first, side by side in memory.
  const Cell* rowCells(int row) const { return &cells_[index(1, row)]; }
  // The 80 bytes of one screen row.
  std::string rowText(int row) const;
  // A row without its trailing blanks.
  std::string trimmedRow(int row) const;
  // All 25 rows, each trimmed, joined by '\n'.
  std::string toString() const;
  // How often the window has scrolled since the screen was made.
  std::uint64_t scrollCount() const { return scrolls_; }

  // --- what changed, for a consumer that redraws ---
  // A row's stamp names its contents: a row that shows the same stamp as
  // before holds the same cells. Stamps are never 0 and never shared by two
  // different contents, in this screen or any other; a row that the window
  // scrolled across the whole width keeps its stamp at its new place.
  std::uint64_t rowStamp(int row) const { return rows_[rowIndex(row)].stamp; }
  // Where the row last changed: every cell that differs from the contents
  // stamped `before` lies in columns first..last. `before` is 0 when the row
  // has no earlier contents to compare with.
  struct RowChange {
    std::uint64_t before = 0;
    int first = 1, last = kScreenColumns;
  };
  RowChange rowChange(int row) const {
    const RowNote& note = rows_[rowIndex(row)];
    return {note.before, note.first, note.last};
  }

  // The contents only: cells, attribute, window, cursor and scrolls.
  friend bool operator==(const Screen& a, const Screen& b) {
    return a.cells_ == b.cells_ && a.attr_ == b.attr_ && a.left_ == b.left_ && a.top_ == b.top_ &&
           a.right_ == b.right_ && a.bottom_ == b.bottom_ && a.x_ == b.x_ && a.y_ == b.y_ &&
           a.scrolls_ == b.scrolls_;
  }

 private:
  struct RowNote {
    std::uint64_t stamp = 0;
    std::uint64_t before = 0;
    std::uint8_t first = 1, last = kScreenColumns;
  };
  static std::size_t rowIndex(int row) { return static_cast<std::size_t>(row - 1); }
  // Starts an operation that may change cells: the changes it makes get a
  // stamp no screen has used.
  void beginChange();
  // Notes that `row` changes in columns first..last.
  void touch(int row, int first, int last);
  static std::size_t index(int column, int row) {
    return static_cast<std::size_t>((row - 1) * kScreenColumns + (column - 1));
  }
  void scrollWindowUp();

  std::array<Cell, kScreenColumns * kScreenRows> cells_{};
  Attribute attr_ = 7;
  int left_ = 1, top_ = 1, right_ = kScreenColumns, bottom_ = kScreenRows;
  int x_ = 1, y_ = 1;
  std::uint64_t scrolls_ = 0;
  std::array<RowNote, kScreenRows> rows_{};
  std::uint64_t change_ = 0;  // the operation in progress, see beginChange
};

}  // namespace zev
