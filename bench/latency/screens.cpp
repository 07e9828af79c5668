/*
 * Brings the program's cells and the terminal model's cells to one form, Look, so that the two can
 * be compared. expectedOf() converts a whole recorded screen once; shows() converts the model's
 * cells as it goes and stops at the first that differs. Both comparisons go through looksSame(),
 * so what counts as a visible difference is decided there alone.
 */
#include "bench/latency/screens.hpp"

#include "platform/cp437.hpp"

namespace zev::latency {

namespace {

// PC colours have blue in bit 0 and red in bit 2, ANSI colours the other way round: blue 1 becomes
// 4, cyan 3 becomes 6.
constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};

Look lookOf(const zev::test::VtCell& cell) {
  Look look;
  look.ch = cell.ch;
  int fg = cell.fg < 0 ? 7 : cell.fg;
  // The default colour is resolved first, so bold default text becomes 15. A colour that is
  // already bright stays as it is.
  if (cell.bold && fg < 8) fg += 8;
  look.fg = static_cast<std::uint8_t>(fg);
  look.bg = static_cast<std::uint8_t>(cell.bg < 0 ? 0 : cell.bg);
  look.blink = cell.blink;
  return look;
}

}  // namespace

double microsSince(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::micro>(to - from).count();
}

bool looksSame(const Look& a, const Look& b) {
  if (a.ch != b.ch || a.bg != b.bg) return false;
  return a.ch == U' ' || (a.fg == b.fg && a.blink == b.blink);
}

Look lookOf(const zev::Cell& cell) {
  const int fg = zev::foregroundOf(cell.attr);
  Look look;
  look.ch = zev::cp437::toUnicode(cell.ch);
  look.fg = static_cast<std::uint8_t>(kAnsiOfPc[static_cast<std::size_t>(fg & 7)] + (fg >= 8 ? 8 : 0));
  // The brightness bit is set aside for the table and put back after it: foreground 14 gives entry
  // 6, which is 3, plus 8, so 11. The background has no such step and must be 0-7 to stay inside
  // the table.
  look.bg = static_cast<std::uint8_t>(kAnsiOfPc[static_cast<std::size_t>(zev::backgroundOf(cell.attr))]);
  look.blink = zev::blinks(cell.attr);
  return look;
}

Expected expectedOf(const zev::Screen& screen) {
  Expected e;
  for (int row = 1; row <= kRows; ++row)
    for (int column = 1; column <= kColumns; ++column)
      e.cells[static_cast<std::size_t>((row - 1) * kColumns + column - 1)] =
          lookOf(screen.cellAt(column, row));
  e.cursorRow = screen.cursorRow();
  e.cursorColumn = screen.cursorColumn();
  return e;
}

bool sameScreen(const Expected& a, const Expected& b) {
  if (a.cursorRow != b.cursorRow || a.cursorColumn != b.cursorColumn) return false;
  for (std::size_t i = 0; i < a.cells.size(); ++i)
    if (!looksSame(a.cells[i], b.cells[i])) return false;
  return true;
}

zev::test::VtModel xtermModel() {
  zev::test::VtModel vt(kColumns, kRows);
  vt.tolerant(true);
  vt.repeatAnyCharacter(true);
  return vt;
}

bool shows(const zev::test::VtModel& vt, const Expected& e, bool cursorToo) {
  if (cursorToo && (vt.cursorRow() != e.cursorRow || vt.cursorColumn() != e.cursorColumn))
    return false;
  for (int row = 1; row <= kRows; ++row)
    for (int column = 1; column <= kColumns; ++column)
      if (!looksSame(lookOf(vt.at(column, row)),
                     e.cells[static_cast<std::size_t>((row - 1) * kColumns + column - 1)]))
        return false;
  return true;
}

std::string difference(const zev::test::VtModel& vt, const Expected& e) {
  for (int row = 1; row <= kRows; ++row) {
    std::string ours, theirs;
    bool differs = false;
    for (int column = 1; column <= kColumns; ++column) {
      const Look shown = lookOf(vt.at(column, row));
      const Look& wanted = e.cells[static_cast<std::size_t>((row - 1) * kColumns + column - 1)];
      differs = differs || !looksSame(shown, wanted);
      zev::cp437::appendUtf8(ours, shown.ch);
      zev::cp437::appendUtf8(theirs, wanted.ch);
    }
    // The texts carry no colours, so a row that differs only in colour or blink is reported with
    // two equal strings. The cursor line below is reached when the cells of every row match.
    if (differs)
      return "row " + std::to_string(row) + " shows \"" + ours + "\", wanted \"" + theirs + "\"";
  }
  return "cursor at " + std::to_string(vt.cursorRow()) + ";" + std::to_string(vt.cursorColumn()) +
         ", wanted " + std::to_string(e.cursorRow) + ";" + std::to_string(e.cursorColumn);
}

}  // namespace zev::latency
