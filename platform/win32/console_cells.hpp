// The screen as console cells, for consoles without a virtual-terminal mode:
// what the cell API (WriteConsoleOutputW) is given. Pure, so it is tested
// without a console.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/screen.hpp"

namespace zev::win32 {

// One console cell: a UTF-16 glyph and a console attribute. The console
// numbers its colours as the PC does (blue 1, green 2, red 4, bright 8, the
// background in the next four bits), so the attribute is the PC's, except
// that bit 7 is a bright background there, not blink: blink is not shown.
struct ConsoleCell {
  char16_t glyph = u' ';
  std::uint16_t attributes = 7;
  friend bool operator==(const ConsoleCell&, const ConsoleCell&) = default;
};

// What a console window `columns` x `rows` shows of `screen`, as the rows on
// a terminal do: the screen in the top-left corner, screen row 2 left out
// below 25 rows, cut at the window's edges.
struct ConsoleFrame {
  int columns = 0;                // the width of `cells`, at most 80
  int rows = 0;                   // its height, at most 25
  std::vector<ConsoleCell> cells;  // row by row
  int cursorColumn = 0;           // 0-based, inside the window
  int cursorRow = 0;
};

// `colour` false (NO_COLOR): light grey on black, bright text white.
ConsoleFrame consoleFrame(const Screen& screen, int columns, int rows, bool colour = true);

}  // namespace zev::win32
