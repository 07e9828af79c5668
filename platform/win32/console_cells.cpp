#include "platform/win32/console_cells.hpp"

#include <algorithm>

#include "platform/cp437.hpp"

namespace zev::win32 {

namespace {

// The window row (1-based) that shows a screen row, 0 when none does.
int windowRowOf(int screenRow, int rows) {
  int row = screenRow;
  if (rows < kScreenRows) {
    if (screenRow == 2) return 0;
    if (screenRow > 2) row = screenRow - 1;
  }
  return row <= rows ? row : 0;
}

}  // namespace

ConsoleFrame consoleFrame(const Screen& screen, int columns, int rows, bool colour) {
  ConsoleFrame frame;
  frame.columns = std::clamp(columns, 0, kScreenColumns);
  frame.rows = std::clamp(rows, 0, kScreenRows);
  frame.cells.resize(static_cast<std::size_t>(frame.columns * frame.rows));
  for (int screenRow = 1; screenRow <= kScreenRows; ++screenRow) {
    const int row = windowRowOf(screenRow, rows);
    if (row == 0) continue;
    for (int column = 1; column <= frame.columns; ++column) {
      const Cell& cell = screen.cellAt(column, screenRow);
      const auto attributes = static_cast<std::uint16_t>(
          colour ? cell.attr & 0x7F : (foregroundOf(cell.attr) >= 8 ? 0x0F : 0x07));
      // Every glyph of code page 437 lies in the Basic Multilingual Plane.
      frame.cells[static_cast<std::size_t>((row - 1) * frame.columns + column - 1)] =
          ConsoleCell{static_cast<char16_t>(cp437::toUnicode(cell.ch)), attributes};
    }
  }
  // Screen row 2, when it is not shown, lends its place to the title row
  // above it, as on a terminal.
  int cursorRow = windowRowOf(screen.cursorRow(), rows);
  if (cursorRow == 0) cursorRow = screen.cursorRow() == 2 ? 1 : rows;
  frame.cursorRow = std::clamp(cursorRow, 1, std::max(rows, 1)) - 1;
  frame.cursorColumn = std::clamp(screen.cursorColumn(), 1, std::max(columns, 1)) - 1;
  return frame;
}

}  // namespace zev::win32
