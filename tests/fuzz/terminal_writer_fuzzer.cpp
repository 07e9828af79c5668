// Drives the terminal writer with arbitrary terminals and arbitrary screen
// changes: the first bytes choose the capabilities and the size, the rest are
// edits, window scrolls, clears and frames. After each frame the model
// terminal must show exactly the screen (a blank by its background alone),
// the cursor included, and must never have been steered off the screen.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/cp437.hpp"
#include "platform/screen.hpp"
#include "platform/terminal_caps.hpp"
#include "platform/terminal_writer.hpp"
#include "tests/support/terminal_oracle.hpp"
#include "tests/terminal/vt_model.hpp"

namespace {

using namespace zev;

// Aborts instead of using assert, so a failed check also stops the run in builds with NDEBUG and
// the fuzzer keeps the input.
void check(bool holds) {
  if (!holds) std::abort();
}

// Hands out the bytes in order and then zeros, so an operation cut short by the end of the input
// still runs, with 0 for its absent operands. The bytes are not owned.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Called after every frame, so a wrong cell is caught at the frame that caused it, before later
// edits can paint over it.
void expectShows(const test::VtModel& vt, const Screen& screen, const TerminalCaps& caps,
                 int columns, int rows) {
  check(vt.faults().empty());
  check(vt.regionReset());
  for (int row = 1; row <= rows; ++row) {
    const int screenRow = test::screenRowShownOn(row, rows);
    for (int column = 1; column <= columns; ++column) {
      const test::VtCell& shown = vt.at(column, row);
      // Screen row 0 marks a terminal row that shows no screen row. Such rows, and column 81 of
      // the 81 by 26 terminal, must stay blank in the default background (-1).
      if (screenRow == 0 || column > kScreenColumns) {
        check(shown.ch == U' ' && shown.bg == -1);
        continue;
      }
      const Cell& cell = screen.cellAt(column, screenRow);
      const char32_t glyph = cp437::toUnicode(cell.ch);
      check(shown.ch == glyph);
      const int fg = test::ansiForeground(cell.attr);
      const bool none = caps.colours == Colours::None;
      check(shown.bg == (none ? -1 : test::ansiBackground(cell.attr)));
      check(shown.blink == blinks(cell.attr) && !shown.underline && !shown.reverse);
      // A space has no ink, so its foreground and bold may differ; its background, blink,
      // underline and reverse were still checked above.
      if (glyph == U' ') continue;
      // Foreground 12 must show as 12 with sixteen colours, as 4 with bold (12 & 7) with eight,
      // and as bold alone with none.
      switch (caps.colours) {
        case Colours::Sixteen: check(shown.fg == fg && !shown.bold); break;
        case Colours::Eight: check(shown.fg == (fg & 7) && shown.bold == (fg >= 8)); break;
        case Colours::None: check(shown.fg == -1 && shown.bold == (fg >= 8)); break;
      }
    }
  }
  check(vt.cursorRow() == test::cursorRowOn(screen.cursorRow(), rows));
  check(vt.cursorColumn() == std::min(screen.cursorColumn(), columns));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::uint8_t flags = in.next();
  const std::uint8_t more = in.next();
  TerminalCaps caps = TerminalCaps::plainAnsi();
  caps.eraseKeepsBackground = (flags & 1) != 0;
  caps.eraseCharacters = (flags & 2) != 0;
  caps.repeat = (flags & 4) != 0;
  caps.scrollRegion = (flags & 8) != 0;
  caps.deleteLines = (flags & 16) != 0;
  caps.columnAddress = (flags & 32) != 0;
  caps.relativeMoves = (flags & 64) != 0;
  // The remainder folds 3 onto 0, so the cast only gets 0, 1 or 2.
  caps.colours = static_cast<Colours>((more & 3) % 3);
  const bool lineFeedReturns = (more & 4) != 0;
  constexpr int kSizes[4][2] = {{80, 25}, {80, 24}, {81, 26}, {80, 30}};
  const int columns = kSizes[(more >> 3) & 3][0];
  const int rows = kSizes[(more >> 3) & 3][1];

  TerminalWriter writer(caps, cp437::GlyphSet::utf8(), columns, rows);
  writer.setLineFeedReturns(lineFeedReturns);
  test::VtModel vt(columns, rows);
  // The model takes the opposite sense of the capability: both must describe the same terminal, or
  // correct output would fail the comparison.
  vt.eraseWithDefaultColours(!caps.eraseKeepsBackground);
  vt.lineFeedReturns(lineFeedReturns);
  Screen screen;
  // Rows 3 to 25 make a window of 23 rows, hence the % 23 in the operations below.
  screen.setWindow(1, 3, 80, 25);
  int frames = 0;
  // The cap bounds the run time, since each frame compares up to 80 by 30 cells.
  while (!in.empty() && frames < 64) {
    const std::uint8_t op = in.next();
    switch (op % 8) {
      case 0:
        screen.setAttribute(in.next());
        break;
      case 1: {  // a run of one byte
        const int column = in.next() % 80 + 1;
        const int row = in.next() % 23 + 1;
        const int length = in.next() % 80;
        const std::uint8_t byte = in.next();
        // Stops at the right edge: column 75 with length 10 fills only columns 75 to 80.
        for (int k = 0; k < length && column + k <= 80; ++k) screen.putAt(column + k, row, byte);
        break;
      }
      case 2: {  // text written at the bottom of the window, which scrolls it
        screen.gotoXY(1, 23);
        const int lines = in.next() % 4 + 1;
        for (int l = 0; l < lines; ++l) {
          // Lengths run from 0, a line break alone, to 80, a row filled to its last column.
          const int length = in.next() % 81;
          const char byte = static_cast<char>(in.next());
          screen.write(std::string(static_cast<std::size_t>(length), byte));
          screen.lineBreak();
        }
        break;
      }
      case 3:
        screen.clearWindow();
        break;
      case 4:
        screen.gotoXY(in.next() % 80 + 1, in.next() % 23 + 1);
        break;
      case 5: {  // the title row
        const int column = in.next() % 80 + 1;
        screen.setWindow(1, 1, 80, 25);
        screen.putAt(column, 1, in.next());
        // The window must be put back, as the other operations count their rows from its top.
        screen.setWindow(1, 3, 80, 25);
        break;
      }
      // Values 6 and 7 both draw, so about one operation in four ends a batch of edits.
      default:
        // Writer and model both live through the whole run, so each frame's output must be applied
        // once and in order.
        vt.apply(writer.frame(screen));
        expectShows(vt, screen, caps, columns, rows);
        ++frames;
        break;
    }
  }
  // Checks edits made after the last frame, and gives even an empty input one frame.
  vt.apply(writer.frame(screen));
  expectShows(vt, screen, caps, columns, rows);
  return 0;
}
