// The words are those of terminal_writer.hpp and ansi_writer.hpp.
#include "platform/terminal_writer.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace zev {

namespace {

// Rows of cells are compared as blocks of bytes.
static_assert(sizeof(Cell) == 2);

}  // namespace

TerminalWriter::TerminalWriter(const TerminalCaps& caps, const cp437::GlyphSet& glyphs,
                               int columns, int rows)
    : ansi_(caps, glyphs, columns, rows) {
  for (Shown& row : shown_) row.looks.fill(AnsiWriter::kUnknown);
}

void TerminalWriter::resize(int columns, int rows) {
  ansi_.resize(columns, rows);
  invalidate();
}

void TerminalWriter::invalidate() {
  cleared_ = false;
  ansi_.forget();
}

int TerminalWriter::terminalRowOf(int screenRow) const {
  int row = screenRow;
  if (ansi_.rows() < kScreenRows) {
    if (screenRow == 2) return 0;
    if (screenRow > 2) row = screenRow - 1;
  }
  return row <= ansi_.rows() ? row : 0;
}

// --- rows, looked at and hashed ---

const TerminalWriter::Row& TerminalWriter::looks(const Screen& screen, int screenRow, int first,
                                                 int last) {
  Wanted& wanted = wantedRow(screenRow);
  const auto lookAt = [&](int from, int to) {
    for (int c = from; c <= to; ++c)
      wanted.looks[static_cast<std::size_t>(c - 1)] = ansi_.lookOf(screen.cellAt(c, screenRow));
    if (to >= from) counters_.cellsLookedAt += static_cast<std::uint64_t>(to - from + 1);
  };
  if (wanted.first > wanted.last) {
    lookAt(first, last);
    wanted.first = first;
    wanted.last = last;
  } else {
    if (first < wanted.first) lookAt(first, wanted.first - 1);
    if (last > wanted.last) lookAt(wanted.last + 1, last);
    wanted.first = std::min(first, wanted.first);
    wanted.last = std::max(last, wanted.last);
  }
  return wanted.looks;
}

TerminalWriter::Hash TerminalWriter::hashOf(const Row& row, int width) {
  // FNV-1a's prime and offset, on words of two looks. The words go round
  // four hashes of their own, joined at the end, so that four chains of
  // multiplications run side by side; each step turns its hash, so the high
  // half of a word reaches the low bits too. The three other starts are
  // odd constants of hash functions (the golden ratio's, and two of
  // xxHash's), any distinct ones would do.
  constexpr std::uint64_t kPrime = 1099511628211ULL;
  const auto step = [](std::uint64_t hash, std::uint64_t word) {
    hash = (hash ^ word) * kPrime;
    return (hash << 31) | (hash >> 33);
  };
  const auto pair = [&row](std::size_t c) {
    return row[c] | (static_cast<std::uint64_t>(row[c + 1]) << 32);
  };
  std::array<std::uint64_t, 4> h = {14695981039346656037ULL, 0x9E3779B97F4A7C15ULL,
                                    0xC2B2AE3D27D4EB4FULL, 0x165667B19E3779F9ULL};
  int glyphs = 0;
  const auto n = static_cast<std::size_t>(width);
  for (std::size_t c = 0; c < n; ++c) glyphs += static_cast<int>(!AnsiWriter::isBlank(row[c]));
  std::size_t c = 0;
  for (; c + 8 <= n; c += 8) {
    h[0] = step(h[0], pair(c));
    h[1] = step(h[1], pair(c + 2));
    h[2] = step(h[2], pair(c + 4));
    h[3] = step(h[3], pair(c + 6));
  }
  for (; c < n; ++c) h[0] = step(h[0], row[c]);
  const std::uint64_t joined = step(step(step(h[0], h[1]), h[2]), h[3]);
  return {(joined ^ (joined >> 29)) * kPrime, glyphs};
}

const TerminalWriter::Hash& TerminalWriter::shownHash(int screenRow) {
  Shown& shown = shownRow(screenRow);
  if (!shown.hashKnown) {
    shown.hash = hashOf(shown.looks, rowWidth());
    shown.hashKnown = true;
  }
  return shown.hash;
}

const TerminalWriter::Hash& TerminalWriter::wantedHash(const Screen& screen, int screenRow) {
  Wanted& wanted = wantedRow(screenRow);
  if (!wanted.hashKnown) {
    wanted.hash = hashOf(looks(screen, screenRow, 1, rowWidth()), rowWidth());
    wanted.hashKnown = true;
  }
  return wanted.hash;
}

bool TerminalWriter::showsCells(const Screen& screen, int screenRow, int at) const {
  const Shown& shown = shownRow(at);
  return shown.stamp != 0 &&
         std::memcmp(shown.cells.data(), screen.rowCells(screenRow),
                     static_cast<std::size_t>(rowWidth()) * sizeof(Cell)) == 0;
}

int TerminalWriter::shownByStamp(const Screen& screen, int screenRow) const {
  // The screen keeps a row's stamp where the window moved it, so a row the
  // window scrolled is found by its stamp alone.
  const std::uint64_t stamp = screen.rowStamp(screenRow);
  if (shownRow(screenRow).stamp == stamp) return screenRow;
  for (int row = 1; row <= kScreenRows; ++row)
    if (shownRow(row).stamp == stamp) return row;
  return 0;
}

int TerminalWriter::shownByCells(const Screen& screen, int screenRow) const {
  if (showsCells(screen, screenRow, screenRow)) return screenRow;
  for (int row = 1; row <= kScreenRows; ++row)
    if (row != screenRow && showsCells(screen, screenRow, row)) return row;
  return 0;
}

// --- the frame ---

AnsiWriter::Pen TerminalWriter::commonestBlank(const Screen& screen) {
  std::array<int, 8> blanks{};  // by PC background, of which there are 8
  Attribute commonest = 7;
  int most = -1;
  for (int row = 1; row <= kScreenRows; ++row) {
    const Row& wanted = looks(screen, row, 1, kScreenColumns);
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (!AnsiWriter::erasable(wanted[static_cast<std::size_t>(column - 1)])) continue;
      const Attribute attr = screen.cellAt(column, row).attr;
      const auto bg = static_cast<std::size_t>(backgroundOf(attr));
      if (++blanks[bg] > most) {
        most = blanks[bg];
        commonest = attr;
      }
    }
  }
  return ansi_.penOf(commonest);
}

void TerminalWriter::clearAll(std::string& out, const Screen& screen) {
  // Where erasing keeps the colour in force and the terminal is just the
  // screen's size, the clear paints the commonest background of the blanks;
  // elsewhere the clear leaves the terminal's default colours, which are no
  // PC colour: the cells are painted afterwards, blanks included.
  const bool fits = ansi_.columns() == kScreenColumns &&
                    (ansi_.rows() == kScreenRows || ansi_.rows() == kScreenRows - 1);
  int background = -1;
  if (ansi_.canErase() && fits) {
    const AnsiWriter::Pen fill = commonestBlank(screen);
    ansi_.clear(out, &fill);
    background = fill.bg;
  } else {
    ansi_.clear(out, nullptr);
  }
  Shown cleared;
  cleared.looks.fill(AnsiWriter::blankLook(background));
  cleared.hash = hashOf(cleared.looks, rowWidth());
  cleared.hashKnown = true;
  shown_.fill(cleared);
  cleared_ = true;
}

bool TerminalWriter::windowOf(const Screen& screen, Window& window) {
  bool anyChanged = false;
  std::array<bool, kWindowHeight> smallEdits{};
  for (int r = kWindowTop; r <= kWindowBottom; ++r) {
    const auto i = static_cast<std::size_t>(r - kWindowTop);
    if (showsRow(screen, r)) {
      window.shownAt[i] = r;
      continue;
    }
    window.shownAt[i] = shownByStamp(screen, r);
    if (window.shownAt[i] == 0 && smallEdit(screen, r)) {
      // A few cells changed in place: alone it makes no scroll worth it.
      smallEdits[i] = true;
      continue;
    }
    if (window.shownAt[i] == 0) window.shownAt[i] = shownByCells(screen, r);
    anyChanged = true;
    window.hash[i] = window.shownAt[i] != 0 ? shownHash(window.shownAt[i]) : wantedHash(screen, r);
    for (int p = r + 1; p <= kWindowBottom; ++p)
      if (shownHash(p).value == window.hash[i].value)
        window.worthWeighing[static_cast<std::size_t>(p - r)] = true;
  }
  if (!anyChanged) return false;
  for (int r = kWindowTop; r <= kWindowBottom; ++r) {
    const auto i = static_cast<std::size_t>(r - kWindowTop);
    if (window.shownAt[i] == r) window.hash[i] = shownHash(r);
    if (smallEdits[i]) window.hash[i] = wantedHash(screen, r);
  }
  // The largest shift, too: it erases the window in the new background,
  // which pays when most of the window is repainted on another colour.
  window.worthWeighing[kWindowHeight - 1] = true;
  return true;
}

TerminalWriter::Incoming TerminalWriter::incomingOf(const Screen& screen) const {
  // The lines scrolled in show the background in force where erasing keeps
  // it, the default one elsewhere. Where the corner of the window is a
  // blank, its pen is set first, so that they come in as the corner is. On
  // a terminal wider than the screen, the rows coming in reach past it:
  // they come in the default colours there, as the first clear left it.
  const TerminalCaps& caps = ansi_.caps();
  const Cell& corner = screen.cellAt(kScreenColumns, kWindowBottom);
  const bool wider = ansi_.columns() > kScreenColumns;
  Incoming incoming;
  incoming.setsPen = caps.eraseKeepsBackground &&
                     (wider || AnsiWriter::isBlank(ansi_.lookOf(corner)));
  incoming.pen = wider ? AnsiWriter::Pen{} : ansi_.penOf(corner.attr);
  int background = -1;
  if (incoming.setsPen)
    background = incoming.pen.bg;
  else if (caps.eraseKeepsBackground && ansi_.penKnown())
    background = ansi_.pen().bg;
  incoming.looks.fill(
      AnsiWriter::blankLook(caps.colours == Colours::None ? -1 : background));
  incoming.hash = hashOf(incoming.looks, rowWidth());
  return incoming;
}

int TerminalWriter::leastRowCost(const Window& window, const Incoming& incoming, int i,
                                 int from) {
  const Hash& target = window.hash[static_cast<std::size_t>(i)];
  const Hash& now = from == 0 ? incoming.hash : shownHash(from);
  return target.value == now.value ? 0 : ansi_.leastRepaintCost(now.glyphs, target.glyphs);
}

int TerminalWriter::rowCost(const Screen& screen, const Window& window, const Incoming& incoming,
                            int i, int from) {
  // A row the terminal shows at `from` already costs nothing.
  const int r = kWindowTop + i;
  const int at = window.shownAt[static_cast<std::size_t>(i)];
  if (from != 0 && (from == at || shownRow(from).stamp == screen.rowStamp(r))) return 0;
  const Row& target = at != 0 ? shownRow(at).looks : looks(screen, r, 1, rowWidth());
  const Row& now = from == 0 ? incoming.looks : shownRow(from).looks;
  return ansi_.repaintCost(now.data(), target.data(), rowWidth());
}

int TerminalWriter::cheapestShift(const Screen& screen, const Window& window,
                                  const Incoming& incoming, bool byDeleting) {
  // Window row i shows, after a shift by k, what the row k lower shows now,
  // or a line brought in.
  const auto from = [](int i, int k) { return i + k < kWindowHeight ? kWindowTop + i + k : 0; };
  int best = 0, bestCost = 0;
  for (int i = 0; i < kWindowHeight; ++i) bestCost += rowCost(screen, window, incoming, i, kWindowTop + i);
  // The largest shift first: where a window is written anew it is often
  // the one that wins, and every shift weighed after it stops the sooner.
  // Of shifts that cost the same the smallest is taken, whatever the order
  // they are weighed in. Each is weighed first by what it costs at least.
  for (int n = 0; n < kWindowHeight - 1 && bestCost > 0; ++n) {
    const int k = n == 0 ? kWindowHeight - 1 : n;
    if (!window.worthWeighing[static_cast<std::size_t>(k)]) continue;
    const int limit = k < best ? bestCost + 1 : bestCost;  // to win
    int least = AnsiWriter::scrollCost(k, byDeleting);
    for (int i = 0; i < kWindowHeight && least < limit; ++i)
      least += leastRowCost(window, incoming, i, from(i, k));
    if (least >= limit) continue;
    int cost = AnsiWriter::scrollCost(k, byDeleting);
    for (int i = 0; i < kWindowHeight && cost < limit; ++i)
      cost += rowCost(screen, window, incoming, i, from(i, k));
    if (cost < limit) {
      bestCost = cost;
      best = k;
    }
  }
  return best;
}

void TerminalWriter::shift(int lines, const Incoming& incoming) {
  for (int row = kWindowTop; row <= kWindowBottom; ++row) {
    if (row + lines <= kWindowBottom) {
      shownRow(row) = shownRow(row + lines);
    } else {
      Shown& shown = shownRow(row);
      shown.looks = incoming.looks;
      shown.hash = incoming.hash;
      shown.hashKnown = true;
      shown.stamp = 0;
    }
  }
}

void TerminalWriter::scrollIfWorth(std::string& out, const Screen& screen) {
  // Rows are compared by their hashes, as ncurses does: a row the terminal
  // shows some rows lower than the screen has it says that a shift by so
  // much may pay, and only such shifts are weighed.
  const int top = terminalRowOf(kWindowTop), bottom = terminalRowOf(kWindowBottom);
  if (top == 0 || bottom == 0) return;
  const TerminalCaps& caps = ansi_.caps();
  const bool byDeleting = caps.deleteLines && bottom == ansi_.rows();
  if (!byDeleting && !caps.scrollRegion) return;
  Window window;
  if (!windowOf(screen, window)) return;
  const Incoming incoming = incomingOf(screen);
  const int lines = cheapestShift(screen, window, incoming, byDeleting);
  if (lines == 0) return;
  if (incoming.setsPen) ansi_.setPen(out, incoming.pen);
  ansi_.scrollUp(out, top, bottom, lines, byDeleting);
  shift(lines, incoming);
  ++counters_.scrolls;
}

void TerminalWriter::updateLooks(const Screen& screen, int screenRow, int first, int last,
                                 bool cellsKnown) {
  Row& target = shownRow(screenRow).looks;
  const Wanted& wanted = wantedRow(screenRow);
  if (wanted.first <= first && wanted.last >= last) {
    std::copy(wanted.looks.begin() + (first - 1), wanted.looks.begin() + last,
              target.begin() + (first - 1));
    return;
  }
  // Cells the same as those the row showed look as it shows them: skipped
  // four at a time, by one comparison.
  constexpr int kBlock = 4;
  const Cell* cells = screen.rowCells(screenRow);
  const Cell* was = shownRow(screenRow).cells.data();
  std::uint64_t lookedAt = 0;
  for (int c = first - 1; c < last;) {
    const auto at = static_cast<std::size_t>(c);
    if (cellsKnown && c + kBlock <= last &&
        std::memcmp(cells + at, was + at, kBlock * sizeof(Cell)) == 0) {
      c += kBlock;
      continue;
    }
    if (!cellsKnown || !(cells[at] == was[at])) {
      target[at] = ansi_.lookOf(cells[at]);
      ++lookedAt;
    }
    ++c;
  }
  counters_.cellsLookedAt += lookedAt;
}

void TerminalWriter::paintRow(std::string& out, const Screen& screen, int screenRow, int row) {
  ++counters_.rowsLookedAt;
  Shown& shown = shownRow(screenRow);
  // A row written again as the terminal shows it, as a window cleared and
  // filled anew has many, needs nothing.
  if (showsCells(screen, screenRow, screenRow)) {
    shown.stamp = screen.rowStamp(screenRow);
    return;
  }
  // Where the terminal shows the row as it was before its last change, only
  // the columns of that change can differ.
  const Screen::RowChange change = screen.rowChange(screenRow);
  const int width = rowWidth();
  int first = 1, last = width;
  if (change.before != 0 && change.before == shown.stamp) {
    first = change.first;
    last = std::min(change.last, width);
  }
  const bool cellsKnown = shown.stamp != 0;
  shown.stamp = screen.rowStamp(screenRow);
  const Row was = shown.looks;
  if (first <= last) updateLooks(screen, screenRow, first, last, cellsKnown);
  std::copy_n(screen.rowCells(screenRow), kScreenColumns, shown.cells.begin());
  // Many rows painted look as before (a window cleared and written again):
  // one block comparison tells those.
  const auto span = static_cast<std::size_t>(last - first + 1);
  if (first > last || std::memcmp(&shown.looks[static_cast<std::size_t>(first - 1)],
                                  &was[static_cast<std::size_t>(first - 1)],
                                  span * sizeof(Look)) == 0)
    return;
  // Painted, the row shows the screen's: its hash, where this frame made
  // one, is the terminal's too.
  const Wanted& wanted = wantedRow(screenRow);
  shown.hash = wanted.hash;
  shown.hashKnown = wanted.hashKnown;
  const AnsiWriter::RowPaint paint{row,   was.data(), shown.looks.data(), screen.rowCells(screenRow),
                                   first, last,       width};
  counters_.cells += static_cast<std::uint64_t>(ansi_.paintRow(out, paint));
}

void TerminalWriter::placeCursor(std::string& out, const Screen& screen) {
  // Screen row 2, when it is not shown, lends its place to the title row
  // above it.
  const int rows = ansi_.rows(), columns = ansi_.columns();
  int cursorRow = terminalRowOf(screen.cursorRow());
  if (cursorRow == 0) cursorRow = screen.cursorRow() == 2 ? 1 : rows;
  cursorRow = std::clamp(cursorRow, 1, std::max(rows, 1));
  const int cursorColumn = std::clamp(screen.cursorColumn(), 1, std::max(columns, 1));
  if (terminalRowOf(screen.cursorRow()) != cursorRow || cursorColumn > kScreenColumns) {
    ansi_.moveTo(out, cursorRow, cursorColumn);
    return;
  }
  const Shown& shown = shownRow(screen.cursorRow());
  const AnsiWriter::RowPaint paint{cursorRow, shown.looks.data(), shown.looks.data(),
                                   screen.rowCells(screen.cursorRow()), 1, 0, rowWidth()};
  ansi_.reach(out, paint, cursorColumn);
}

std::string TerminalWriter::frame(const Screen& screen) {
  std::string out;
  // The looks stay, to be overwritten: only what says how far they go is
  // reset.
  for (Wanted& wanted : wanted_) {
    wanted.first = 1;
    wanted.last = 0;
    wanted.hashKnown = false;
  }
  if (!cleared_)
    clearAll(out, screen);
  else
    scrollIfWorth(out, screen);
  for (int screenRow = 1; screenRow <= kScreenRows; ++screenRow) {
    const int row = terminalRowOf(screenRow);
    if (row != 0 && !showsRow(screen, screenRow)) paintRow(out, screen, screenRow, row);
  }
  placeCursor(out, screen);
  ++counters_.frames;
  counters_.bytes += out.size();
  return out;
}

std::string TerminalWriter::release() {
  std::string out;
  ansi_.release(out);
  counters_.bytes += out.size();
  return out;
}

}  // namespace zev
