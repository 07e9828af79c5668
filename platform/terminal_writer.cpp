#include "platform/terminal_writer.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace zev {

namespace {

// Rows of cells are compared and hashed as blocks of bytes.
static_assert(sizeof(Cell) == 2);

std::uint64_t hashOfCells(const Cell* cells, int width) {
  // Four cells a word, each word turned by its place; the brief only sorts
  // out rows, a comparison of the cells decides, so one multiplication at
  // the end mixes enough.
  const auto bytes = static_cast<std::size_t>(width) * sizeof(Cell);
  const auto* at = reinterpret_cast<const unsigned char*>(cells);
  std::uint64_t hash = bytes;
  std::size_t k = 0;
  for (; k + 8 <= bytes; k += 8) {
    std::uint64_t word;
    std::memcpy(&word, at + k, 8);
    hash = ((hash << 7) | (hash >> 57)) ^ word;
  }
  if (k < bytes) {
    std::uint64_t word = 0;
    std::memcpy(&word, at + k, bytes - k);
    hash = ((hash << 7) | (hash >> 57)) ^ word;
  }
  return (hash ^ (hash >> 29)) * 0x9E3779B97F4A7C15ULL;
}

}  // namespace

TerminalWriter::TerminalWriter(const TerminalCaps& caps, const cp437::GlyphSet& glyphs,
                               int columns, int rows)
    : ansi_(caps, glyphs, columns, rows) {
  for (Row& row : shown_) row.fill(AnsiWriter::kUnknown);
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

const TerminalWriter::Row& TerminalWriter::looks(const Screen& screen, int screenRow, int first,
                                                 int last) {
  Row& row = want_[index(screenRow)];
  Span& done = wantDone_[index(screenRow)];
  const auto lookAt = [&](int from, int to) {
    for (int c = from; c <= to; ++c)
      row[static_cast<std::size_t>(c - 1)] = ansi_.lookOf(screen.cellAt(c, screenRow));
    if (to >= from) counters_.cellsLookedAt += static_cast<std::uint64_t>(to - from + 1);
  };
  if (done.first > done.last) {
    lookAt(first, last);
    done = {first, last};
  } else {
    if (first < done.first) lookAt(first, done.first - 1);
    if (last > done.last) lookAt(done.last + 1, last);
    done = {std::min(first, done.first), std::max(last, done.last)};
  }
  return row;
}

TerminalWriter::RowSummary TerminalWriter::summaryOf(const Row& row, int width) {
  // Rows that look alike hash alike. Two looks make a word, and the words go
  // round four hashes of their own, joined at the end, so that four chains
  // of multiplications run side by side; each step turns its hash, so the
  // high half of a word reaches the low bits too.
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

const TerminalWriter::RowSummary& TerminalWriter::shownSummary(int screenRow, int width) {
  const std::size_t i = index(screenRow);
  if (!shownSummaryKnown_[i]) {
    shownSummary_[i] = summaryOf(shown_[i], width);
    shownSummaryKnown_[i] = true;
  }
  return shownSummary_[i];
}

int TerminalWriter::shownAt(const Screen& screen, int screenRow) const {
  const std::uint64_t stamp = screen.rowStamp(screenRow);
  if (painted_[index(screenRow)] == stamp) return screenRow;
  for (int row = 1; row <= kScreenRows; ++row)
    if (painted_[index(row)] == stamp) return row;
  return 0;
}

bool TerminalWriter::showsCells(const Screen& screen, int screenRow, int at) const {
  return painted_[index(at)] != 0 &&
         std::memcmp(paintedCells_[index(at)].data(), screen.rowCells(screenRow),
                     static_cast<std::size_t>(rowWidth()) * sizeof(Cell)) == 0;
}

std::uint64_t TerminalWriter::cellsHash(const Screen& screen, int screenRow) {
  const std::size_t i = index(screenRow);
  if (!wantHashKnown_[i]) {
    wantHash_[i] = hashOfCells(screen.rowCells(screenRow), rowWidth());
    wantHashKnown_[i] = true;
  }
  return wantHash_[i];
}

std::uint64_t TerminalWriter::paintedHash(int screenRow) {
  const std::size_t i = index(screenRow);
  if (!paintedHashKnown_[i]) {
    paintedHash_[i] = hashOfCells(paintedCells_[i].data(), rowWidth());
    paintedHashKnown_[i] = true;
  }
  return paintedHash_[i];
}

int TerminalWriter::shownByCells(const Screen& screen, int screenRow) {
  if (showsCells(screen, screenRow, screenRow)) return screenRow;
  const std::uint64_t hash = cellsHash(screen, screenRow);
  for (int row = 1; row <= kScreenRows; ++row)
    if (row != screenRow && painted_[index(row)] != 0 && paintedHash(row) == hash &&
        showsCells(screen, screenRow, row))
      return row;
  return 0;
}

const TerminalWriter::RowSummary& TerminalWriter::wantSummary(const Screen& screen, int screenRow,
                                                              int width) {
  const std::size_t i = index(screenRow);
  if (!wantSummaryKnown_[i]) {
    wantSummary_[i] = summaryOf(looks(screen, screenRow, 1, width), width);
    wantSummaryKnown_[i] = true;
  }
  return wantSummary_[i];
}

// --- the cursor ---

void TerminalWriter::travel(std::string& out, const Screen& screen, int screenRow, int row,
                            int column) {
  // A short run of cells the terminal already shows in the pen in force is
  // cheaper to send again than a move over it: from the cursor on its row,
  // or from column 1 of a row below reached by line feeds. Every cell left
  // of the one reached shows as the screen has it by now.
  // What the cells from..column-1 cost sent again, none when one of them
  // does not show in the pen in force. Weighed before anything is sent.
  const auto bridgeCost = [&](int from) -> std::optional<std::size_t> {
    std::size_t bytes = 0;
    for (int c = from; c < column; ++c) {
      if (!ansi_.penShows(shown(screenRow, c))) return std::nullopt;
      bytes += ansi_.glyph(screen.cellAt(c, screenRow).ch).size();
    }
    return bytes;
  };
  const auto bridge = [&](int from) {
    for (int c = from; c < column; ++c) out += ansi_.glyph(screen.cellAt(c, screenRow).ch);
  };
  if (ansi_.cursorKnown()) {
    const int from = ansi_.cursorColumn();
    if (ansi_.cursorRow() == row && from < column && column - from <= 4) {
      const std::optional<std::size_t> glyphs = bridgeCost(from);
      if (glyphs && *glyphs < ansi_.horizontalCost(from, column)) {
        bridge(from);
        ansi_.advance(column - from);
        return;
      }
    } else if (ansi_.cursorRow() < row && ansi_.caps().relativeMoves && column > 1 &&
               column <= 5) {
      const std::optional<std::size_t> glyphs = bridgeCost(1);
      if (glyphs && ansi_.lineDownCost(row) + *glyphs < ansi_.moveCost(row, column)) {
        ansi_.lineDown(out, row);
        bridge(1);
        ansi_.placed(row, column);
        return;
      }
    }
  }
  ansi_.moveTo(out, row, column);
}

// --- the frame ---

void TerminalWriter::clearAll(std::string& out, const Screen& screen) {
  // Where erasing keeps the colour in force and the terminal is just the
  // screen's size, the clear paints the commonest background of the blanks;
  // elsewhere the clear leaves the terminal's default colours, which are no
  // PC colour: the cells are painted afterwards, blanks included.
  const bool fits = ansi_.columns() == kScreenColumns &&
                    (ansi_.rows() == kScreenRows || ansi_.rows() == kScreenRows - 1);
  int background = -1;
  if (ansi_.canErase() && fits) {
    std::array<int, 8> blanks{};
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
    const AnsiWriter::Pen fill = ansi_.penOf(commonest);
    ansi_.clear(out, &fill);
    background = fill.bg;
  } else {
    ansi_.clear(out, nullptr);
  }
  for (Row& row : shown_) row.fill(AnsiWriter::blankLook(background));
  shownSummary_.fill(summaryOf(shown_[0], std::min(ansi_.columns(), kScreenColumns)));
  shownSummaryKnown_.fill(true);
  painted_.fill(0);
  knownCosts_.fill(KnownCost{});
  cleared_ = true;
}

void TerminalWriter::scrollIfWorth(std::string& out, const Screen& screen) {
  // The working window, screen rows 3-25, scrolls as a block under the title
  // row. Rows are compared by their hashes, as ncurses does: a row the
  // terminal shows some rows lower than the screen has it says that a shift
  // by so much may pay, and only such shifts are weighed, each first by
  // what it costs at least.
  constexpr int kTop = 3, kBottom = kScreenRows, kHeight = kBottom - kTop + 1;
  const int top = terminalRowOf(kTop), bottom = terminalRowOf(kBottom);
  if (top == 0 || bottom == 0) return;
  const TerminalCaps& caps = ansi_.caps();
  const bool byDeleting = caps.deleteLines && bottom == ansi_.rows();
  if (!byDeleting && !caps.scrollRegion) return;

  const int width = rowWidth();
  std::array<bool, kHeight> said{};
  bool anyChanged = false;
  std::array<int, kHeight> shownAts{};
  std::array<RowSummary, kHeight> want{};
  std::array<bool, kHeight> smallEdits{};
  for (int r = kTop; r <= kBottom; ++r) {
    const auto i = static_cast<std::size_t>(r - kTop);
    if (showsRow(screen, r)) {
      shownAts[i] = r;
      continue;
    }
    shownAts[i] = shownAt(screen, r);
    if (shownAts[i] == 0 && smallEdit(screen, r)) {
      // A few cells changed in place, as typing does: such a row is no
      // line that moved, and alone it makes no scroll worth it.
      smallEdits[i] = true;
      continue;
    }
    if (shownAts[i] == 0) shownAts[i] = shownByCells(screen, r);
    anyChanged = true;
    want[i] = shownAts[i] != 0 ? shownSummary(shownAts[i], width) : wantSummary(screen, r, width);
    const std::uint64_t hash = want[i].hash;
    for (int p = r + 1; p <= kBottom; ++p) {
      if (shownSummary(p, width).hash == hash) {
        said[static_cast<std::size_t>(p - r)] = true;
      }
    }
  }
  if (!anyChanged) return;
  for (int r = kTop; r <= kBottom; ++r) {
    const auto i = static_cast<std::size_t>(r - kTop);
    if (shownAts[i] == r) want[i] = shownSummary(r, width);
    if (smallEdits[i]) want[i] = wantSummary(screen, r, width);
  }
  // The largest shift, too: it erases the window in the new background,
  // which pays when most of the window is repainted on another colour.
  said[kHeight - 1] = true;

  const bool erase = ansi_.canErase();
  // The lines scrolled in show the background in force where erasing keeps
  // it, the default one elsewhere.
  // On a terminal wider than the screen, the rows coming in reach past it:
  // they come in the default colours there, as the first clear left it.
  const Cell& corner = screen.cellAt(kScreenColumns, kBottom);
  const bool wider = ansi_.columns() > kScreenColumns;
  const bool cornerBlank = AnsiWriter::isBlank(ansi_.lookOf(corner)) || wider;
  const AnsiWriter::Pen newPen = wider ? AnsiWriter::Pen{} : ansi_.penOf(corner.attr);
  const int newBackground =
      caps.eraseKeepsBackground
          ? (cornerBlank ? newPen.bg : (ansi_.penKnown() ? ansi_.pen().bg : -1))
          : -1;
  const Look newLook =
      AnsiWriter::blankLook(caps.colours == Colours::None ? -1 : newBackground);
  Row newRow;
  newRow.fill(newLook);
  const RowSummary newSummary = summaryOf(newRow, width);

  // The cost depends on the two rows' contents alone, and a window holds
  // many rows alike (blank ones above all): each pair of contents, known
  // by its hashes as the least costs below know it, is counted once. The
  // window moves by lines from frame to frame, so the same pairs come
  // again in the frames after: what was counted is kept until a clear.
  auto& known = knownCosts_;
  // About what repainting costs: a byte for each cell that changes, blanks
  // cheap where an erase does them, and a move for each row touched. A row
  // the terminal shows at `from` already costs nothing.
  const auto rowCost = [&](int i, int from) {
    const int r = kTop + i;
    const int at = shownAts[static_cast<std::size_t>(i)];
    if (from != 0 && (from == at || painted_[index(from)] == screen.rowStamp(r))) return 0;
    const std::uint64_t targetHash = want[static_cast<std::size_t>(i)].hash;
    const std::uint64_t nowHash = (from == 0 ? newSummary : shownSummary(from, width)).hash;
    KnownCost& slot =
        known[static_cast<std::size_t>((targetHash ^ (nowHash * 0x9E3779B97F4A7C15ULL)) >> 56)];
    if ((slot.nowAndCost & kCostBits) != 0 && slot.target == targetHash &&
        (slot.nowAndCost & ~kCostBits) == (nowHash & ~kCostBits))
      return static_cast<int>(slot.nowAndCost & kCostBits) - 1;
    const Row& target = at != 0 ? shown_[index(at)] : looks(screen, r, 1, width);
    const Row& now = from == 0 ? newRow : shown_[index(from)];
    const int cost = [&] {
      if (targetHash == nowHash && std::equal(target.begin(), target.begin() + width, now.begin()))
        return 0;
      // Every cell weighed, without a branch to mispredict: the loop runs
      // four or more cells a step, which costs less than seeking out the
      // cells that differ.
      int glyphs = 0, blanks = 0;
      for (std::size_t c = 0; c < static_cast<std::size_t>(width); ++c) {
        const int differs = now[c] != target[c];
        const int blank = AnsiWriter::isBlank(target[c]);
        glyphs += differs & (blank ^ 1);
        blanks += differs & blank;
      }
      if (glyphs + blanks == 0) return 0;
      return glyphs + (erase ? std::min(blanks, 4) : blanks) + 4;
    }();
    slot = {targetHash, (nowHash & ~kCostBits) | static_cast<std::uint64_t>(cost + 1)};
    return cost;
  };
  // At least that, from the summaries alone: a row that differs has every
  // glyph more than before to send, and a blank for every glyph fewer.
  const auto leastRowCost = [&](int i, int from) {
    const RowSummary& row = want[static_cast<std::size_t>(i)];
    const RowSummary& was = from == 0 ? newSummary : shownSummary(from, width);
    if (row.hash == was.hash) return 0;
    const int more = std::max(row.glyphs - was.glyphs, 0);
    const int fewer = std::max(was.glyphs - row.glyphs, 0);
    return std::max(more + (erase ? std::min(fewer, 4) : fewer) + 4, 5);
  };
  int bestShift = 0, bestCost = 0;
  for (int i = 0; i < kHeight; ++i) bestCost += rowCost(i, kTop + i);
  // The largest shift first: where a window is written anew it is often
  // the one that wins, and every shift weighed after it stops the sooner.
  // Of shifts that cost the same the smallest is taken, whatever the order
  // they are weighed in.
  for (int n = 0; n < kHeight - 1 && bestCost > 0; ++n) {
    const int k = n == 0 ? kHeight - 1 : n;
    if (!said[static_cast<std::size_t>(k)]) continue;
    const int limit = k < bestShift ? bestCost + 1 : bestCost;  // to win
    const int base = byDeleting ? 7 : 16 + k;
    int least = base;
    for (int i = 0; i < kHeight && least < limit; ++i)
      least += leastRowCost(i, i + k < kHeight ? kTop + i + k : 0);
    if (least >= limit) continue;
    int cost = base;
    for (int i = 0; i < kHeight && cost < limit; ++i)
      cost += rowCost(i, i + k < kHeight ? kTop + i + k : 0);
    if (cost < limit) {
      bestCost = cost;
      bestShift = k;
    }
  }
  if (bestShift == 0) return;

  if (caps.eraseKeepsBackground && cornerBlank) ansi_.setPen(out, newPen);
  ansi_.scrollUp(out, top, bottom, bestShift, byDeleting);
  for (int row = kTop; row <= kBottom; ++row) {
    const std::size_t i = index(row);
    if (row + bestShift <= kBottom) {
      const std::size_t from = index(row + bestShift);
      shown_[i] = shown_[from];
      shownSummary_[i] = shownSummary_[from];
      shownSummaryKnown_[i] = shownSummaryKnown_[from];
      painted_[i] = painted_[from];
      if (painted_[i] != 0) {
        paintedCells_[i] = paintedCells_[from];
        paintedHash_[i] = paintedHash_[from];
        paintedHashKnown_[i] = paintedHashKnown_[from];
      }
    } else {
      shown_[i] = newRow;
      shownSummary_[i] = newSummary;
      shownSummaryKnown_[i] = true;
      painted_[i] = 0;
    }
  }
  ++counters_.scrolls;
}

void TerminalWriter::paintRow(std::string& out, const Screen& screen, int screenRow, int row) {
  ++counters_.rowsLookedAt;
  const int width = rowWidth();
  const std::size_t i = index(screenRow);
  // A row written again as the terminal shows it, as a window cleared and
  // filled anew has many, needs nothing.
  if (showsCells(screen, screenRow, screenRow)) {
    painted_[i] = screen.rowStamp(screenRow);
    return;
  }
  // Where the terminal shows the row as it was before its last change, only
  // the columns of that change can differ.
  const Screen::RowChange change = screen.rowChange(screenRow);
  int first = 1, last = width;
  if (change.before != 0 && change.before == painted_[i]) {
    first = change.first;
    last = std::min(change.last, width);
  }
  // The cells the terminal row showed, where it showed a screen row in
  // full: a cell that is the same there looks as the terminal shows it.
  const bool cellsKnown = painted_[i] != 0;
  painted_[i] = screen.rowStamp(screenRow);
  if (first > last) {
    std::copy_n(screen.rowCells(screenRow), kScreenColumns, paintedCells_[i].begin());
    return;
  }
  // The row as it is to look, whole, is what the terminal row is to show by
  // the end; the columns outside the change show what they should already.
  // Painting only ever makes a cell show what it holds there, so while the
  // row is painted every cell left of the cursor shows as it holds.
  const Row is = shown_[i];
  Row& target = shown_[i];
  if (wantDone_[i].first <= first && wantDone_[i].last >= last) {
    std::copy(want_[i].begin() + (first - 1), want_[i].begin() + last, target.begin() + (first - 1));
  } else {
    const Cell* cells = screen.rowCells(screenRow);
    const Cell* was = paintedCells_[i].data();
    std::uint64_t lookedAt = 0;
    for (int c = first - 1; c < last;) {
      const auto at = static_cast<std::size_t>(c);
      if (cellsKnown && c + 4 <= last && std::memcmp(cells + at, was + at, 4 * sizeof(Cell)) == 0) {
        c += 4;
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
  std::copy_n(screen.rowCells(screenRow), kScreenColumns, paintedCells_[i].begin());
  paintedHashKnown_[i] = wantHashKnown_[i];
  paintedHash_[i] = wantHash_[i];
  const auto from = target.begin() + (first - 1), to = target.begin() + last;
  // Many rows painted look as before (a window cleared and written again):
  // one block comparison tells those, before the cell that differs is sought.
  const auto span = static_cast<std::size_t>(last - first + 1);
  if (std::memcmp(&*from, &is[static_cast<std::size_t>(first - 1)], span * sizeof(Look)) == 0)
    return;
  const auto differs = std::mismatch(from, to, is.begin() + (first - 1)).first;
  const int firstChange = static_cast<int>(differs - target.begin()) + 1;
  const auto wanted = [&target](int c) { return target[static_cast<std::size_t>(c - 1)]; };
  const auto showed = [&is](int c) { return is[static_cast<std::size_t>(c - 1)]; };
  // Painted, the row shows the screen's: its summary, where this frame
  // made one, is the terminal's too, and the next frame need not count it.
  shownSummaryKnown_[i] = wantSummaryKnown_[i];
  shownSummary_[i] = wantSummary_[i];

  // The row's tail of blanks in one background goes as one erase, when it
  // changes enough to be worth it. EL stops at the screen's edge only on a
  // terminal no wider than the screen; ECH erases just the count.
  const TerminalCaps& caps = ansi_.caps();
  int paintEnd = width;
  int eraseFrom = 0;
  const bool tailByEl = ansi_.columns() <= kScreenColumns;
  if (ansi_.canErase() && AnsiWriter::erasable(wanted(width)) &&
      (tailByEl || caps.eraseCharacters)) {
    int tail = width;
    while (tail > 1 && wanted(tail - 1) == wanted(width)) --tail;
    int changed = 0, runs = 0;
    for (int c = std::max(tail, first); c <= std::min(width, last); ++c) {
      if (wanted(c) == showed(c)) continue;
      if (eraseFrom == 0) eraseFrom = c;
      if (c == tail || wanted(c - 1) == showed(c - 1)) ++runs;
      ++changed;
    }
    const int eraseCost = tailByEl ? 3 : 5;
    if (eraseFrom != 0 && changed + 4 * (runs - 1) > eraseCost + 1) {
      paintEnd = eraseFrom - 1;
    } else {
      eraseFrom = 0;
    }
  }

  for (int c = firstChange; c <= std::min(paintEnd, last);) {
    if (wanted(c) == showed(c)) {
      ++c;
      continue;
    }
    reach(out, screen, screenRow, row, c);
    const Cell& cell = screen.cellAt(c, screenRow);
    const std::string_view glyph = ansi_.glyph(cell.ch);
    int run = 1;
    while (c + run <= paintEnd && wanted(c + run) == wanted(c)) ++run;
    ansi_.penFor(out, cell);
    out += glyph;
    ++counters_.cells;
    int sent = 1;
    if (caps.repeat && run > 1 && ansi_.repeatable(cell.ch)) {
      // Against sending only the cells of the run that change, with a move
      // over each stretch that does not.
      std::size_t alone = 0;
      for (int k = 1; k < run; ++k) {
        if (wanted(c + k) != showed(c + k))
          alone += glyph.size() + (wanted(c + k - 1) == showed(c + k - 1) ? 3 : 0);
      }
      if (AnsiWriter::repeatCost(run - 1) < alone) {
        ansi_.repeat(out, run - 1);
        sent = run;
        counters_.cells += static_cast<std::uint64_t>(run - 1);
      }
    }
    ansi_.advance(sent);
    c += sent;
  }

  if (eraseFrom != 0) {
    reach(out, screen, screenRow, row, eraseFrom);
    ansi_.penFor(out, screen.cellAt(width, screenRow));
    ansi_.erase(out, tailByEl, width - eraseFrom + 1);
  }
}

std::string TerminalWriter::frame(const Screen& screen) {
  std::string out;
  wantDone_.fill(Span{});
  wantSummaryKnown_.fill(false);
  wantHashKnown_.fill(false);
  if (!cleared_)
    clearAll(out, screen);
  else
    scrollIfWorth(out, screen);
  for (int screenRow = 1; screenRow <= kScreenRows; ++screenRow) {
    const int row = terminalRowOf(screenRow);
    if (row != 0 && !showsRow(screen, screenRow)) paintRow(out, screen, screenRow, row);
  }
  // The cursor goes where the screen's cursor is. Screen row 2, when it is
  // not shown, lends its place to the title row above it.
  const int rows = ansi_.rows(), columns = ansi_.columns();
  int cursorRow = terminalRowOf(screen.cursorRow());
  if (cursorRow == 0) cursorRow = screen.cursorRow() == 2 ? 1 : rows;
  cursorRow = std::clamp(cursorRow, 1, std::max(rows, 1));
  const int cursorColumn = std::clamp(screen.cursorColumn(), 1, std::max(columns, 1));
  if (terminalRowOf(screen.cursorRow()) == cursorRow && cursorColumn <= kScreenColumns)
    reach(out, screen, screen.cursorRow(), cursorRow, cursorColumn);
  else
    ansi_.moveTo(out, cursorRow, cursorColumn);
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
