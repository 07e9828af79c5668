// Turns a Screen into the bytes that bring a terminal up to date with it. Pure:
// it keeps what the terminal shows (how each cell looks, and which contents
// of the screen each row holds) and answers with the difference as one
// string, so the device can send a frame in one write and a test can read
// every byte without a terminal.
//
// This half decides what changed: the rows the screen marks as changed since
// the frame before, the columns of each, and whether the window scrolled.
// How to say it (moves, colours, erases, what the terminal's capabilities
// allow) is the AnsiWriter's. A frame costs in proportion to the change: a
// row whose stamp the terminal already shows is not looked at.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "platform/ansi_writer.hpp"
#include "platform/cp437.hpp"
#include "platform/screen.hpp"
#include "platform/terminal_caps.hpp"

namespace zev {

class TerminalWriter {
 public:
  struct Counters {
    std::uint64_t bytes = 0;   // everything handed out, frames and releases
    std::uint64_t cells = 0;   // cells painted, erased ones not counted
    std::uint64_t frames = 0;  // frames rendered
    std::uint64_t scrolls = 0;  // times the window was scrolled on the terminal
    // The work: screen rows compared with what the terminal shows, and the
    // screen's cells looked at one by one to do so (a row whose cells are
    // those the terminal row shows is told in one block comparison).
    std::uint64_t rowsLookedAt = 0;
    std::uint64_t cellsLookedAt = 0;
  };

  TerminalWriter(const TerminalCaps& caps, const cp437::GlyphSet& glyphs,
                 int columns = kScreenColumns, int rows = kScreenRows);

  // The terminal's size changed: the next frame clears it and paints all.
  void resize(int columns, int rows);
  // The terminal shows something unknown (after a suspend, for instance): the
  // next frame clears it and paints all.
  void invalidate();

  // The bytes that turn what the terminal shows into `screen`, ending with the
  // cursor placed at the screen's cursor.
  std::string frame(const Screen& screen);

  // The bytes that hand the terminal back: default colours. The cursor stays
  // where the last frame put it, and it was never hidden, so nothing shows
  // it again (no entry's cnorm is needed).
  std::string release();

  // The terminal row that shows a screen row, 0 when it is not shown. Below
  // 25 rows, screen row 2 (always empty under the frame) is left out.
  int terminalRowOf(int screenRow) const;

  // Whether the line between writer and terminal turns each line feed into
  // CR LF (a terminal's ONLCR): unknown, the writer sends both itself.
  void setLineFeedReturns(bool returns) { ansi_.setLineFeedReturns(returns); }

  const Counters& counters() const { return counters_; }
  const TerminalCaps& caps() const { return ansi_.caps(); }

  // What release() sends.
  static constexpr const char kRelease[] = "\x1b[0m";
  // What a crash handler writes, so a constant: a crash may come halfway
  // through a frame, so CAN first ends any sequence left unfinished, and a
  // scroll region the frame had set is taken back (the cursor saved and
  // restored around it, since resetting the region homes the cursor).
  static constexpr const char kEmergencyReset[] = "\x18\x1b[0m\x1b" "7\x1b[r\x1b" "8";

 private:
  using Look = AnsiWriter::Look;
  using Row = std::array<Look, kScreenColumns>;

  void clearAll(std::string& out, const Screen& screen);
  void scrollIfWorth(std::string& out, const Screen& screen);
  // Brings a row the terminal does not show as it is up to date.
  void paintRow(std::string& out, const Screen& screen, int screenRow, int row);
  // Brings the cursor to `column` of `row`: a move, or on the same row the
  // cells between sent again when that is shorter. Painting a run of cells
  // leaves the cursor where the next one goes, so mostly it is there.
  void reach(std::string& out, const Screen& screen, int screenRow, int row, int column) {
    if (ansi_.cursorKnown() && ansi_.cursorRow() == row && ansi_.cursorColumn() == column) return;
    travel(out, screen, screenRow, row, column);
  }
  void travel(std::string& out, const Screen& screen, int screenRow, int row, int column);

  // The looks of a screen row's cells first..last, each cell looked at once
  // a frame at most.
  const Row& looks(const Screen& screen, int screenRow, int first, int last);
  // A row in brief, as ncurses keeps row hashes to find scrolled lines: of
  // what the terminal shows, kept until the row changes, and of this frame's
  // rows, counted only for rows that changed.
  struct RowSummary {
    std::uint64_t hash = 0;
    int glyphs = 0;  // cells that are no blank
  };
  static RowSummary summaryOf(const Row& row, int width);
  const RowSummary& shownSummary(int screenRow, int width);
  // Of the screen's row, looked at in full.
  const RowSummary& wantSummary(const Screen& screen, int screenRow, int width);
  // The screen row whose place on the terminal shows this row's contents
  // (the window scrolled since), 0 when none does.
  int shownAt(const Screen& screen, int screenRow) const;
  // The same, known by the cells: a row written again as it was has a stamp
  // of its own, and so has a window cleared and filled anew one line up.
  int shownByCells(const Screen& screen, int screenRow);
  // Whether the terminal row at `at`'s place shows the cells of `screenRow`.
  bool showsCells(const Screen& screen, int screenRow, int at) const;
  // A row's cells in brief, to find the row that shows them among many: of
  // the screen's row, and of the cells a terminal row shows.
  std::uint64_t cellsHash(const Screen& screen, int screenRow);
  std::uint64_t paintedHash(int screenRow);
  int rowWidth() const { return std::min(ansi_.columns(), kScreenColumns); }
  // Whether the row changed in a few cells of what the terminal shows.
  bool smallEdit(const Screen& screen, int screenRow) const {
    const Screen::RowChange change = screen.rowChange(screenRow);
    return change.before != 0 && change.before == painted_[index(screenRow)] &&
           change.last - change.first < 4;
  }
  // Whether the terminal shows the screen row as it is.
  bool showsRow(const Screen& screen, int screenRow) const {
    const std::uint64_t stamp = painted_[index(screenRow)];
    return stamp != 0 && stamp == screen.rowStamp(screenRow);
  }

  static std::size_t index(int screenRow) { return static_cast<std::size_t>(screenRow - 1); }
  Look& shown(int screenRow, int column) {
    return shown_[index(screenRow)][static_cast<std::size_t>(column - 1)];
  }

  AnsiWriter ansi_;
  bool cleared_ = false;  // false: the next frame starts by clearing
  std::array<Row, kScreenRows> shown_{};
  // The stamp of the screen row each terminal row shows in full; 0 when it
  // shows something else.
  std::array<std::uint64_t, kScreenRows> painted_{};
  // Where painted_ names a row, its cells and their brief: a row whose cells
  // are the same shows the same, whatever its stamp.
  std::array<std::array<Cell, kScreenColumns>, kScreenRows> paintedCells_{};
  std::array<std::uint64_t, kScreenRows> paintedHash_{};
  std::array<bool, kScreenRows> paintedHashKnown_{};
  // This frame's looks of the screen, row by row as far as they were needed.
  std::array<Row, kScreenRows> want_{};
  struct Span {
    int first = 1, last = 0;  // empty
  };
  std::array<Span, kScreenRows> wantDone_{};
  std::array<RowSummary, kScreenRows> shownSummary_{}, wantSummary_{};
  std::array<bool, kScreenRows> shownSummaryKnown_{}, wantSummaryKnown_{};
  // This frame's briefs of the screen's rows' cells, as far as they were needed.
  std::array<std::uint64_t, kScreenRows> wantHash_{};
  std::array<bool, kScreenRows> wantHashKnown_{};
  // What repainting a row showing one contents with another costs, by the
  // hashes of the two: the cost, one more so that 0 is none, stands in the
  // low bits of the second hash, which are left out of the comparison.
  struct KnownCost {
    std::uint64_t target = 0, nowAndCost = 0;
  };
  static constexpr std::uint64_t kCostBits = 0xFFFF;
  std::array<KnownCost, 256> knownCosts_{};
  Counters counters_;
};

}  // namespace zev
