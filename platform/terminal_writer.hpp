// Turns a Screen into the bytes that bring a terminal up to date with it. Pure:
// it keeps what the terminal shows (how each cell looks, and which contents
// of the screen each row holds) and answers with the difference as one
// string, so the device can send a frame in one write and a test can read
// every byte without a terminal.
//
// This half decides what changed: the rows the screen marks as changed since
// the frame before, the columns of each, and whether the window scrolled.
// How to say it (moves, colours, erases, repeats, what the terminal's
// capabilities allow) is the AnsiWriter's. A frame costs in proportion to the
// change: a row whose stamp the terminal already shows is not looked at.
//
// The words used here, beside those of the AnsiWriter (pen, look, blank,
// paint, cost):
//   stamp    the screen's name for a row's contents (see Screen::rowStamp).
//   shown    what a terminal row shows: its looks, and the stamp and cells
//            of the screen row it shows in full, if it does.
//   wanted   what a screen row is to look like in this frame, its looks
//            worked out only as far as they were needed.
//   hash     a row's looks in brief, with the number of its glyphs that are
//            no blank, to find a row among many; equal rows hash alike, and
//            the looks themselves decide.
//   window   the working window, screen rows 3-25, which scrolls as a block
//            under the title; a shift is how many lines it moves up.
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

  struct Hash {
    std::uint64_t value = 0;
    int glyphs = 0;
  };
  // What the writer knows of one terminal row. The window's rows move
  // together when it scrolls, so all of it is one value.
  struct Shown {
    Row looks{};
    Hash hash;
    bool hashKnown = false;
    // The stamp of the screen row shown in full, 0 for something else, and
    // where there is one, that row's cells: a row whose cells are the same
    // shows the same, whatever its stamp.
    std::uint64_t stamp = 0;
    std::array<Cell, kScreenColumns> cells{};
  };
  // This frame's view of one screen row.
  struct Wanted {
    Row looks{};
    int first = 1, last = 0;  // the columns of `looks` worked out
    Hash hash;
    bool hashKnown = false;
  };
  // The window's rows as this frame finds them, for the shift weighed.
  static constexpr int kWindowTop = 3, kWindowBottom = kScreenRows;
  static constexpr int kWindowHeight = kWindowBottom - kWindowTop + 1;
  struct Window {
    // The screen row whose place on the terminal shows each window row's
    // contents (the row itself where it is up to date), 0 for none.
    std::array<int, kWindowHeight> shownAt{};
    std::array<Hash, kWindowHeight> hash{};
    // The shifts that may pay, each by a row that shows lower by so much.
    std::array<bool, kWindowHeight> worthWeighing{};
  };
  // The lines a shift brings in at the window's bottom.
  struct Incoming {
    Row looks{};
    Hash hash;
    AnsiWriter::Pen pen;  // set before the shift where it paints them
    bool setsPen = false;
  };

  void clearAll(std::string& out, const Screen& screen);
  // The pen whose background most blanks of the screen are in.
  AnsiWriter::Pen commonestBlank(const Screen& screen);
  void scrollIfWorth(std::string& out, const Screen& screen);
  // The window as it stands; false when no row of it needs painting.
  bool windowOf(const Screen& screen, Window& window);
  Incoming incomingOf(const Screen& screen) const;
  // The shift that costs least, 0 for none.
  int cheapestShift(const Screen& screen, const Window& window, const Incoming& incoming,
                    bool byDeleting);
  // What window row `i` costs to paint when the terminal row there shows
  // the screen row `from`'s place now (0: a line brought in), at least and
  // about.
  int leastRowCost(const Window& window, const Incoming& incoming, int i, int from);
  int rowCost(const Screen& screen, const Window& window, const Incoming& incoming, int i,
              int from);
  void shift(int lines, const Incoming& incoming);

  // Brings a row the terminal does not show as it is up to date.
  void paintRow(std::string& out, const Screen& screen, int screenRow, int row);
  // Makes the shown looks of the row those of the screen's cells in
  // columns first..last, only the cells that changed looked at where the
  // row showed a screen row's cells.
  void updateLooks(const Screen& screen, int screenRow, int first, int last, bool cellsKnown);
  // The cursor to the screen's cursor.
  void placeCursor(std::string& out, const Screen& screen);

  // The wanted looks of a screen row's columns first..last, each cell
  // looked at once a frame at most.
  const Row& looks(const Screen& screen, int screenRow, int first, int last);
  static Hash hashOf(const Row& row, int width);
  const Hash& shownHash(int screenRow);
  const Hash& wantedHash(const Screen& screen, int screenRow);
  // The screen row whose place on the terminal shows this row's contents,
  // 0 when none does: known by its stamp, or by its cells (a row written
  // again as it was has a stamp of its own, and so has a window cleared and
  // filled anew one line up).
  int shownByStamp(const Screen& screen, int screenRow) const;
  int shownByCells(const Screen& screen, int screenRow) const;
  // Whether the terminal row at `at`'s place shows the cells of `screenRow`.
  bool showsCells(const Screen& screen, int screenRow, int at) const;
  int rowWidth() const { return std::min(ansi_.columns(), kScreenColumns); }
  // Whether the row changed in a few cells of what the terminal shows, as
  // a key typed or rubbed out changes a field: a change of 4 columns at
  // most, where a line that moved changes in all its glyphs.
  bool smallEdit(const Screen& screen, int screenRow) const {
    const Screen::RowChange change = screen.rowChange(screenRow);
    return change.before != 0 && change.before == shownRow(screenRow).stamp &&
           change.last - change.first < 4;
  }
  // Whether the terminal shows the screen row as it is.
  bool showsRow(const Screen& screen, int screenRow) const {
    const std::uint64_t stamp = shownRow(screenRow).stamp;
    return stamp != 0 && stamp == screen.rowStamp(screenRow);
  }

  static std::size_t index(int screenRow) { return static_cast<std::size_t>(screenRow - 1); }
  Shown& shownRow(int screenRow) { return shown_[index(screenRow)]; }
  const Shown& shownRow(int screenRow) const { return shown_[index(screenRow)]; }
  Wanted& wantedRow(int screenRow) { return wanted_[index(screenRow)]; }

  AnsiWriter ansi_;
  bool cleared_ = false;  // false: the next frame starts by clearing
  std::array<Shown, kScreenRows> shown_{};
  std::array<Wanted, kScreenRows> wanted_{};
  Counters counters_;
};

}  // namespace zev
