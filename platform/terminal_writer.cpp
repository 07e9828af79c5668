#include "platform/terminal_writer.hpp"

#include <algorithm>
#include <string_view>

namespace zev {

namespace {

// The PC numbers its colours blue-green-red, ANSI red-green-blue.
constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};

int ansiOf(int pc) { return kAnsiOfPc[static_cast<std::size_t>(pc & 7)]; }

void appendNumber(std::string& out, int n) { out += std::to_string(n); }

// CSI n <final>, the count left out where it is 1 (the default).
std::string csiCount(int n, char final) {
  std::string out = "\x1b[";
  if (n != 1) appendNumber(out, n);
  out += final;
  return out;
}

constexpr std::uint32_t kBlankGlyph = ' ';

std::uint32_t packGlyph(std::string_view bytes) {
  std::uint32_t packed = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    packed |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  return packed;
}

}  // namespace

TerminalWriter::TerminalWriter(const TerminalCaps& caps, const cp437::GlyphSet& glyphs,
                               int columns, int rows)
    : caps_(caps), glyphs_(glyphs), columns_(columns), rows_(rows) {
  shown_.fill(kUnknown);
}

void TerminalWriter::resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  invalidate();
}

void TerminalWriter::invalidate() {
  cleared_ = false;
  cursorKnown_ = false;
  penKnown_ = false;
}

int TerminalWriter::terminalRowOf(int screenRow) const {
  int row = screenRow;
  if (rows_ < kScreenRows) {
    if (screenRow == 2) return 0;
    if (screenRow > 2) row = screenRow - 1;
  }
  return row <= rows_ ? row : 0;
}

// --- looks and pens ---

TerminalWriter::Pen TerminalWriter::penOf(Attribute a) const {
  Pen pen;
  const int fg = foregroundOf(a);
  switch (caps_.colours) {
    case Colours::Sixteen:
      pen.fg = ansiOf(fg) + (fg >= 8 ? 8 : 0);
      pen.bg = ansiOf(backgroundOf(a));
      break;
    case Colours::Eight:
      // Bold brightens the colour on the consoles that have only eight.
      pen.fg = ansiOf(fg);
      pen.bg = ansiOf(backgroundOf(a));
      pen.bold = fg >= 8 && caps_.bold;
      break;
    case Colours::None:
      // Without colours, bold still sets the bright text (the command line,
      // the titles) apart.
      pen.bold = fg >= 8 && caps_.bold;
      break;
  }
  pen.blink = blinks(a) && caps_.blink;
  return pen;
}

TerminalWriter::Look TerminalWriter::blankLook(int background) const {
  return Look{kBlankGlyph} | (static_cast<Look>(background + 1) << 40);
}

bool TerminalWriter::isBlank(Look look) {
  return static_cast<std::uint32_t>(look & 0xFFFFFFFF) == kBlankGlyph;
}

TerminalWriter::Look TerminalWriter::lookOf(const Cell& cell) const {
  const std::uint32_t glyph = packGlyph(glyphs_.glyph(cell.ch));
  const Pen pen = penOf(cell.attr);
  if (glyph == kBlankGlyph) return blankLook(pen.bg);
  return Look{glyph} | (static_cast<Look>(pen.fg + 1) << 32) |
         (static_cast<Look>(pen.bg + 1) << 40) | (static_cast<Look>(pen.bold) << 48) |
         (static_cast<Look>(pen.blink) << 49);
}

// Whether a glyph sent with the pen in force shows as `look`.
bool TerminalWriter::penShows(Look look) const {
  if (!penKnown_ || look == kUnknown) return false;
  const int bg = static_cast<int>((look >> 40) & 0xFF) - 1;
  if (isBlank(look)) return pen_.bg == bg;
  return pen_.fg == static_cast<int>((look >> 32) & 0xFF) - 1 && pen_.bg == bg &&
         pen_.bold == (((look >> 48) & 1) != 0) && pen_.blink == (((look >> 49) & 1) != 0);
}

// Erasing leaves blanks in the background in force where the terminal keeps
// it; without colours every blank is in the default background anyway.
bool TerminalWriter::canErase() const {
  return caps_.cursorAddressing &&
         (caps_.eraseKeepsBackground || caps_.colours == Colours::None);
}

void TerminalWriter::setPen(std::string& out, const Pen& pen) {
  if (penKnown_ && pen == pen_) return;
  std::string codes;
  const auto add = [&codes](int code) {
    if (!codes.empty()) codes += ';';
    appendNumber(codes, code);
  };
  const auto colourCode = [](int colour, int base, int brightBase) {
    return colour < 0 ? base + 9 : colour < 8 ? base + colour : brightBase + colour - 8;
  };
  // Bold has no switch of its own that every terminal knows: the pen is then
  // set whole, from the default.
  if (!penKnown_ || (pen_.bold && !pen.bold)) {
    codes = "0";
    if (pen.fg >= 0) add(colourCode(pen.fg, 30, 90));
    if (pen.bg >= 0) add(colourCode(pen.bg, 40, 100));
    if (pen.bold) add(1);
    if (pen.blink) add(5);
  } else {
    if (pen.fg != pen_.fg) add(colourCode(pen.fg, 30, 90));
    if (pen.bg != pen_.bg) add(colourCode(pen.bg, 40, 100));
    if (pen.bold && !pen_.bold) add(1);
    if (pen.blink != pen_.blink) add(pen.blink ? 5 : 25);
  }
  out += "\x1b[";
  if (codes != "0") out += codes;  // CSI m is SGR 0
  out += 'm';
  penKnown_ = true;
  pen_ = pen;
}

void TerminalWriter::penFor(std::string& out, const Cell& cell) {
  const Look look = lookOf(cell);
  if (!penShows(look)) setPen(out, penOf(cell.attr));
}

// --- cursor ---

std::string TerminalWriter::horizontal(int from, int to) const {
  if (from == to) return {};
  std::string best;
  const auto consider = [&best](std::string candidate) {
    if (best.empty() || candidate.size() < best.size()) best = std::move(candidate);
  };
  if (caps_.columnAddress) {
    std::string absolute = "\x1b[";
    appendNumber(absolute, to);
    absolute += 'G';
    consider(std::move(absolute));
  }
  if (caps_.relativeMoves) {
    if (to > from) consider(csiCount(to - from, 'C'));
    if (to < from) {
      consider(csiCount(from - to, 'D'));
      if (from - to <= 4) consider(std::string(static_cast<std::size_t>(from - to), '\b'));
    }
  }
  if (to == 1) consider("\r");
  if (caps_.relativeMoves && to > 1) {
    std::string back = "\r";
    back += csiCount(to - 1, 'C');
    consider(std::move(back));
  }
  return best;
}

void TerminalWriter::moveTo(std::string& out, int row, int column) {
  if (cursorKnown_ && cursorRow_ == row && cursorColumn_ == column) return;
  std::string best = "\x1b[";
  if (row != 1 || column != 1) appendNumber(best, row);
  if (column != 1) {
    best += ';';
    appendNumber(best, column);
  }
  best += 'H';
  const auto consider = [&best](std::string candidate) {
    if (!candidate.empty() && candidate.size() < best.size()) best = std::move(candidate);
  };
  if (cursorKnown_) {
    if (row == cursorRow_) {
      consider(horizontal(cursorColumn_, column));
    } else if (caps_.relativeMoves) {
      const std::string across = horizontal(cursorColumn_, column);
      const std::string vertical =
          row > cursorRow_ ? csiCount(row - cursorRow_, 'B') : csiCount(cursorRow_ - row, 'A');
      std::string both = vertical;
      both += across;
      consider(std::move(both));
      if (row > cursorRow_) {
        // CR first, unless the line adds it to each line feed: then a line
        // feed lands in column 1 either way. No line feed ever leaves the
        // last row (no scroll region is left set between frames).
        std::string down = lineFeedReturns_ ? "" : "\r";
        down.append(static_cast<std::size_t>(row - cursorRow_), '\n');
        down += horizontal(1, column);
        consider(std::move(down));
      }
    }
  }
  out += best;
  cursorKnown_ = true;
  cursorRow_ = row;
  cursorColumn_ = column;
}

void TerminalWriter::advance(int columns) {
  cursorColumn_ += columns;
  if (cursorColumn_ > columns_) {
    // In the last column the terminal holds a pending wrap: where the
    // cursor stands now differs between terminals.
    cursorKnown_ = false;
  }
}

void TerminalWriter::reach(std::string& out, const Screen& screen, int screenRow, int row,
                           int column) {
  if (cursorKnown_ && cursorRow_ == row && cursorColumn_ < column &&
      column - cursorColumn_ <= 4) {
    // A short run of cells the terminal already shows in the pen in force is
    // cheaper to send again than a move over it.
    std::string glyphs;
    bool bridge = true;
    for (int c = cursorColumn_; c < column && bridge; ++c) {
      const Cell& cell = screen.cellAt(c, screenRow);
      bridge = shown(screenRow, c) == lookOf(cell) && penShows(lookOf(cell));
      glyphs += glyphs_.glyph(cell.ch);
    }
    if (bridge && glyphs.size() < horizontal(cursorColumn_, column).size()) {
      out += glyphs;
      cursorColumn_ = column;
      return;
    }
  }
  moveTo(out, row, column);
}

// --- the frame ---

void TerminalWriter::clearAll(std::string& out, const Screen& screen) {
  // Where erasing keeps the colour in force and the terminal is just the
  // screen's size, the clear paints the commonest background of the blanks;
  // elsewhere the clear leaves the terminal's default colours, which are no
  // PC colour: the cells are painted afterwards, blanks included.
  const bool fits = columns_ == kScreenColumns && (rows_ == kScreenRows || rows_ == kScreenRows - 1);
  int background = -1;
  if (canErase() && fits) {
    std::array<int, 8> blanks{};
    Attribute commonest = 7;
    int most = -1;
    for (int row = 1; row <= kScreenRows; ++row)
      for (int column = 1; column <= kScreenColumns; ++column) {
        const Cell& cell = screen.cellAt(column, row);
        if (!isBlank(lookOf(cell))) continue;
        const auto bg = static_cast<std::size_t>(backgroundOf(cell.attr));
        if (++blanks[bg] > most) {
          most = blanks[bg];
          commonest = cell.attr;
        }
      }
    penKnown_ = false;
    setPen(out, penOf(commonest));
    background = pen_.bg;
    out += "\x1b[H\x1b[2J";
  } else {
    out += "\x1b[0m\x1b[H\x1b[2J";
    // Known, but the next colour is still sent whole: after a clear some
    // terminals keep attributes a plain change would not undo.
    penKnown_ = false;
  }
  shown_.fill(blankLook(background));
  cleared_ = true;
  cursorKnown_ = true;
  cursorRow_ = 1;
  cursorColumn_ = 1;
}

void TerminalWriter::scrollIfWorth(std::string& out, const Screen& screen) {
  // The working window, screen rows 3-25, scrolls as a block under the title
  // row; found by comparing what the terminal shows with the screen.
  constexpr int kTop = 3, kBottom = kScreenRows, kHeight = kBottom - kTop + 1;
  const int top = terminalRowOf(kTop), bottom = terminalRowOf(kBottom);
  if (top == 0 || bottom == 0) return;
  const bool byDeleting = caps_.deleteLines && bottom == rows_;
  if (!byDeleting && !caps_.scrollRegion) return;
  const int width = std::min(columns_, kScreenColumns);
  const bool erase = canErase();

  // The lines scrolled in show the background in force where erasing keeps
  // it, the default one elsewhere.
  // On a terminal wider than the screen, the rows coming in reach past it:
  // they come in the default colours there, as the first clear left it.
  const Cell& corner = screen.cellAt(kScreenColumns, kBottom);
  const bool wider = columns_ > kScreenColumns;
  const bool cornerBlank = isBlank(lookOf(corner)) || wider;
  const Pen newPen = wider ? Pen{} : penOf(corner.attr);
  const int newBackground =
      caps_.eraseKeepsBackground ? (cornerBlank ? newPen.bg : (penKnown_ ? pen_.bg : -1)) : -1;
  const Look newLook = blankLook(caps_.colours == Colours::None ? -1 : newBackground);

  std::array<std::array<Look, kScreenColumns>, kHeight> want{};
  for (int i = 0; i < kHeight; ++i)
    for (int c = 1; c <= width; ++c)
      want[static_cast<std::size_t>(i)][static_cast<std::size_t>(c - 1)] =
          lookOf(screen.cellAt(c, kTop + i));
  // About what repainting costs: a byte for each cell that changes, blanks
  // cheap where an erase does them, and a move for each row touched.
  const auto rowCost = [&](int i, int from) {
    int glyphs = 0, blanks = 0;
    const auto& wanted = want[static_cast<std::size_t>(i)];
    for (int c = 1; c <= width; ++c) {
      const Look now = from == 0 ? newLook : shown(from, c);
      const Look target = wanted[static_cast<std::size_t>(c - 1)];
      if (now == target) continue;
      if (isBlank(target))
        ++blanks;
      else
        ++glyphs;
    }
    if (glyphs + blanks == 0) return 0;
    return glyphs + (erase ? std::min(blanks, 4) : blanks) + 4;
  };
  int bestShift = 0, bestCost = 0;
  for (int i = 0; i < kHeight; ++i) bestCost += rowCost(i, kTop + i);
  for (int k = 1; k < kHeight && bestCost > 0; ++k) {
    int cost = byDeleting ? 7 : 16 + k;
    for (int i = 0; i < kHeight && cost < bestCost; ++i)
      cost += rowCost(i, i + k < kHeight ? kTop + i + k : 0);
    if (cost < bestCost) {
      bestCost = cost;
      bestShift = k;
    }
  }
  if (bestShift == 0) return;

  if (caps_.eraseKeepsBackground && cornerBlank) setPen(out, newPen);
  if (byDeleting) {
    moveTo(out, top, 1);
    out += csiCount(bestShift, 'M');
  } else {
    out += "\x1b[";
    appendNumber(out, top);
    out += ';';
    appendNumber(out, bottom);
    out += 'r';
    // Setting the region homes the cursor.
    cursorKnown_ = true;
    cursorRow_ = cursorColumn_ = 1;
    moveTo(out, bottom, 1);
    out.append(static_cast<std::size_t>(bestShift), '\n');
    out += "\x1b[r";
    cursorRow_ = cursorColumn_ = 1;
  }
  for (int row = kTop; row <= kBottom; ++row)
    for (int c = 1; c <= kScreenColumns; ++c)
      shown(row, c) = row + bestShift <= kBottom ? shown(row + bestShift, c) : newLook;
  ++counters_.scrolls;
}

void TerminalWriter::paintRow(std::string& out, const Screen& screen, int screenRow, int row) {
  const int width = std::min(columns_, kScreenColumns);
  std::array<Look, kScreenColumns> want{};
  int firstChange = 0;
  for (int c = width; c >= 1; --c) {
    want[static_cast<std::size_t>(c - 1)] = lookOf(screen.cellAt(c, screenRow));
    if (want[static_cast<std::size_t>(c - 1)] != shown(screenRow, c)) firstChange = c;
  }
  if (firstChange == 0) return;
  const auto wanted = [&want](int c) { return want[static_cast<std::size_t>(c - 1)]; };

  // The row's tail of blanks in one background goes as one erase, when it
  // changes enough to be worth it. EL stops at the screen's edge only on a
  // terminal no wider than the screen; ECH erases just the count.
  int paintEnd = width;
  int eraseFrom = 0;
  const bool tailByEl = columns_ <= kScreenColumns;
  if (canErase() && isBlank(wanted(width)) && (tailByEl || caps_.eraseCharacters)) {
    int tail = width;
    while (tail > 1 && wanted(tail - 1) == wanted(width)) --tail;
    int changed = 0, runs = 0;
    for (int c = tail; c <= width; ++c) {
      if (wanted(c) == shown(screenRow, c)) continue;
      if (eraseFrom == 0) eraseFrom = c;
      if (c == tail || wanted(c - 1) == shown(screenRow, c - 1)) ++runs;
      ++changed;
    }
    const int eraseCost = tailByEl ? 3 : 5;
    if (eraseFrom != 0 && changed + 4 * (runs - 1) > eraseCost + 1) {
      paintEnd = eraseFrom - 1;
    } else {
      eraseFrom = 0;
    }
  }

  for (int c = firstChange; c <= paintEnd;) {
    if (wanted(c) == shown(screenRow, c)) {
      ++c;
      continue;
    }
    reach(out, screen, screenRow, row, c);
    const Cell& cell = screen.cellAt(c, screenRow);
    const std::string_view glyph = glyphs_.glyph(cell.ch);
    int run = 1;
    while (c + run <= paintEnd && wanted(c + run) == wanted(c)) ++run;
    penFor(out, cell);
    out += glyph;
    ++counters_.cells;
    int sent = 1;
    if (caps_.repeat && run > 1) {
      // Against sending only the cells of the run that change, with a move
      // over each stretch that does not.
      std::size_t alone = 0;
      for (int k = 1; k < run; ++k) {
        if (wanted(c + k) != shown(screenRow, c + k))
          alone += glyph.size() + (wanted(c + k - 1) == shown(screenRow, c + k - 1) ? 3 : 0);
      }
      const std::string repeat = csiCount(run - 1, 'b');
      if (repeat.size() < alone) {
        out += repeat;
        sent = run;
        counters_.cells += static_cast<std::uint64_t>(run - 1);
      }
    }
    for (int k = 0; k < sent; ++k) shown(screenRow, c + k) = wanted(c + k);
    advance(sent);
    c += sent;
  }

  if (eraseFrom != 0) {
    reach(out, screen, screenRow, row, eraseFrom);
    const Cell& blank = screen.cellAt(width, screenRow);
    penFor(out, blank);
    if (tailByEl) {
      out += "\x1b[K";
    } else {
      out += "\x1b[";
      appendNumber(out, width - eraseFrom + 1);
      out += 'X';
    }
    for (int c = eraseFrom; c <= width; ++c) shown(screenRow, c) = wanted(width);
  }
}

std::string TerminalWriter::frame(const Screen& screen) {
  std::string out;
  if (!cleared_)
    clearAll(out, screen);
  else
    scrollIfWorth(out, screen);
  for (int screenRow = 1; screenRow <= kScreenRows; ++screenRow) {
    const int row = terminalRowOf(screenRow);
    if (row != 0) paintRow(out, screen, screenRow, row);
  }
  // The cursor goes where the screen's cursor is. Screen row 2, when it is
  // not shown, lends its place to the title row above it.
  int cursorRow = terminalRowOf(screen.cursorRow());
  if (cursorRow == 0) cursorRow = screen.cursorRow() == 2 ? 1 : rows_;
  cursorRow = std::clamp(cursorRow, 1, std::max(rows_, 1));
  const int cursorColumn = std::clamp(screen.cursorColumn(), 1, std::max(columns_, 1));
  if (terminalRowOf(screen.cursorRow()) == cursorRow && cursorColumn <= kScreenColumns)
    reach(out, screen, screen.cursorRow(), cursorRow, cursorColumn);
  else
    moveTo(out, cursorRow, cursorColumn);
  ++counters_.frames;
  counters_.bytes += out.size();
  return out;
}

std::string TerminalWriter::release() {
  std::string out = kRelease;
  penKnown_ = false;
  counters_.bytes += out.size();
  return out;
}

}  // namespace zev
