// The words are those of ansi_writer.hpp. Every cost is the length of the
// sequence it stands for, counted as the sequence is written below.
#include "platform/ansi_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

namespace zev {

namespace {

// The PC numbers its colours blue-green-red, ANSI red-green-blue.
constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};

int ansiOf(int pc) { return kAnsiOfPc[static_cast<std::size_t>(pc & 7)]; }

void appendNumber(std::string& out, int n) {
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

std::size_t digitsOf(int n) {
  if (n < 10) return 1;
  if (n < 100) return 2;
  std::size_t digits = 3;
  for (n /= 1000; n > 0; n /= 10) ++digits;
  return digits;
}

// CSI n <final>, the count left out where it is 1 (the default).
void appendCsiCount(std::string& out, int n, char final) {
  out += "\x1b[";
  if (n != 1) appendNumber(out, n);
  out += final;
}

std::size_t csiCountCost(int n) { return 3 + (n != 1 ? digitsOf(n) : 0); }

constexpr std::uint32_t kBlankGlyph = ' ';

}  // namespace

AnsiWriter::Look AnsiWriter::lookOfPen(const Pen& pen) {
  return (static_cast<Look>(pen.fg + 1) << kPenShift) |
         (static_cast<Look>(pen.bg + 1) << kBackgroundShift) |
         (static_cast<Look>(pen.bold) << kBoldShift) |
         (static_cast<Look>(pen.blink) << kBlinkShift);
}

AnsiWriter::AnsiWriter(const TerminalCaps& caps, const cp437::GlyphSet& glyphs, int columns,
                       int rows)
    : caps_(caps), glyphs_(glyphs), columns_(columns), rows_(rows) {
  // The tables serve every cell of every frame, a cell's look in two
  // lookups; made once for the capabilities the run has.
  for (int a = 0; a < 256; ++a) {
    Pen pen;
    const int fg = foregroundOf(static_cast<Attribute>(a));
    const int bg = backgroundOf(static_cast<Attribute>(a));
    switch (caps_.colours) {
      case Colours::Sixteen:
        pen.fg = ansiOf(fg) + (fg >= 8 ? 8 : 0);
        pen.bg = ansiOf(bg);
        break;
      case Colours::Eight:
        // Bold brightens the colour on the consoles that have only eight.
        pen.fg = ansiOf(fg);
        pen.bg = ansiOf(bg);
        pen.bold = fg >= 8 && caps_.bold;
        break;
      case Colours::None:
        // Without colours, bold still sets the bright text (the command
        // line, the titles) apart.
        pen.bold = fg >= 8 && caps_.bold;
        break;
    }
    pen.blink = blinks(static_cast<Attribute>(a)) && caps_.blink;
    const auto i = static_cast<std::size_t>(a);
    pens_[i] = pen;
    penLooks_[i] = lookOfPen(pen);
    penLooks_[256 + i] = lookOfPen(pen) & kBlankPenBits;
  }
  // Each glyph's bytes, packed, numbered: bytes that show alike get the same
  // number, the blank 0, the others 1 on in the order of their bytes.
  std::array<std::pair<std::uint32_t, int>, 256> packed{};
  for (int a = 0; a < 256; ++a) {
    const std::string_view bytes = glyphs_.glyph(static_cast<std::uint8_t>(a));
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < bytes.size() && k < 4; ++k)
      word |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])) << (8 * k);
    packed[static_cast<std::size_t>(a)] = {word, a};
  }
  std::sort(packed.begin(), packed.end());
  Look next = 1, number = 0;
  for (std::size_t k = 0; k < packed.size(); ++k) {
    const auto [word, a] = packed[k];
    if (k == 0 || word != packed[k - 1].first) number = word == kBlankGlyph ? 0 : next++;
    glyphLooks_[static_cast<std::size_t>(a)] = {number, word == kBlankGlyph ? 256U : 0U};
  }
}

void AnsiWriter::resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
}

void AnsiWriter::forget() {
  cursorKnown_ = false;
  penKnown_ = false;
}

// Erasing leaves blanks in the background in force where the terminal keeps
// it; without colours every blank is in the default background anyway.
bool AnsiWriter::canErase() const {
  return caps_.cursorAddressing &&
         (caps_.eraseKeepsBackground || caps_.colours == Colours::None);
}

// --- colours ---

namespace {

// SGR's code for a colour: the default, one of the eight, or a bright one.
int colourCode(int colour, int base, int brightBase) {
  if (colour < 0) return base + 9;
  return colour < 8 ? base + colour : brightBase + colour - 8;
}

// SGR's codes, each after a ';' but the first.
void appendCode(std::string& out, std::size_t start, int code) {
  if (out.size() != start) out += ';';
  appendNumber(out, code);
}

}  // namespace

void AnsiWriter::setPen(std::string& out, const Pen& pen) {
  if (penKnown_ && pen == pen_) return;
  // Neither bold nor blink has a switch of its own that the entries name
  // (SGR 22 and 25 are in none): leaving one sets the pen whole, from the
  // default, as the entry's own reset does.
  out += "\x1b[";
  if (!penKnown_ || (pen_.bold && !pen.bold) || (pen_.blink && !pen.blink))
    appendPenFromReset(out, pen);
  else
    appendPenChanges(out, pen);
  out += 'm';
  penKnown_ = true;
  pen_ = pen;
  penLook_ = lookOfPen(pen);
}

void AnsiWriter::appendPenFromReset(std::string& out, const Pen& pen) const {
  // A reset alone is CSI m; with more, it is the 0 that leads them.
  const std::size_t start = out.size();
  const auto afterReset = [&](int code) {
    if (out.size() == start) out += '0';
    appendCode(out, start, code);
  };
  if (pen.fg >= 0) afterReset(colourCode(pen.fg, 30, 90));
  if (pen.bg >= 0) afterReset(colourCode(pen.bg, 40, 100));
  if (pen.bold) afterReset(1);
  if (pen.blink) afterReset(5);
}

void AnsiWriter::appendPenChanges(std::string& out, const Pen& pen) const {
  const std::size_t start = out.size();
  if (pen.fg != pen_.fg) appendCode(out, start, colourCode(pen.fg, 30, 90));
  if (pen.bg != pen_.bg) appendCode(out, start, colourCode(pen.bg, 40, 100));
  if (pen.bold && !pen_.bold) appendCode(out, start, 1);
  if (pen.blink && !pen_.blink) appendCode(out, start, 5);
}

void AnsiWriter::changePenFor(std::string& out, const Cell& cell, Look look) {
  Pen pen = penOf(cell.attr);
  if (penKnown_ && isBlank(look)) {
    // A blank shows its background and blink: the rest of the pen may stay.
    const Pen wanted = pen;
    pen = pen_;
    pen.bg = wanted.bg;
    pen.blink = wanted.blink;
  }
  setPen(out, pen);
}

// --- the cursor ---

AnsiWriter::Horizontal AnsiWriter::horizontal(int from, int to) const {
  using Way = Horizontal::Way;
  Horizontal best;
  if (from == to) return best;
  // On a tie the first one stands.
  const auto consider = [&best](Way way, std::size_t cost) {
    if (best.way == Way::None || cost < best.cost) best = {way, cost};
  };
  // CSI n G: ESC, '[' and 'G' and the column's digits.
  if (caps_.columnAddress) consider(Way::Absolute, 3 + digitsOf(to));
  if (caps_.relativeMoves) {
    if (to > from) {
      consider(Way::Right, csiCountCost(to - from));
    } else {
      consider(Way::Left, csiCountCost(from - to));
      // A byte a column: never shorter than CSI n D (3 bytes at least)
      // past 4 columns, so not weighed there.
      if (from - to <= 4) consider(Way::Backspaces, static_cast<std::size_t>(from - to));
    }
  }
  if (to == 1) consider(Way::Return, 1);
  if (caps_.relativeMoves && to > 1) consider(Way::ReturnRight, 1 + csiCountCost(to - 1));
  return best;
}

void AnsiWriter::appendHorizontal(std::string& out, const Horizontal& move, int from,
                                  int to) const {
  switch (move.way) {
    case Horizontal::Way::None: break;
    case Horizontal::Way::Absolute:
      out += "\x1b[";
      appendNumber(out, to);
      out += 'G';
      break;
    case Horizontal::Way::Right: appendCsiCount(out, to - from, 'C'); break;
    case Horizontal::Way::Left: appendCsiCount(out, from - to, 'D'); break;
    case Horizontal::Way::Backspaces: out.append(static_cast<std::size_t>(from - to), '\b'); break;
    case Horizontal::Way::Return: out += '\r'; break;
    case Horizontal::Way::ReturnRight:
      out += '\r';
      appendCsiCount(out, to - 1, 'C');
      break;
  }
}

AnsiWriter::Move AnsiWriter::move(int row, int column) const {
  using Way = Move::Way;
  if (cursorKnown_ && cursorRow_ == row && cursorColumn_ == column) return {};
  // The address is always there; a shorter move wins, on a tie the first.
  // CSI r;c H is ESC, '[' and 'H', the row's digits, and ';' and the
  // column's digits, each left out where it is 1 (and the row where both are).
  Move best{Way::Address,
            3 + (row != 1 || column != 1 ? digitsOf(row) : 0) +
                (column != 1 ? 1 + digitsOf(column) : 0),
            {}};
  const auto consider = [&best](const Move& candidate) {
    if (candidate.cost != 0 && candidate.cost < best.cost) best = candidate;
  };
  if (cursorKnown_) {
    if (row == cursorRow_) {
      const Horizontal along = horizontal(cursorColumn_, column);
      consider({Way::Along, along.cost, along});
    } else if (caps_.relativeMoves) {
      const Horizontal along = horizontal(cursorColumn_, column);
      consider({Way::Vertical, csiCountCost(row > cursorRow_ ? row - cursorRow_ : cursorRow_ - row) +
                                   along.cost,
                along});
      if (row > cursorRow_) {
        const Horizontal fromFirst = horizontal(1, column);
        consider({Way::LineFeeds, lineDownCost(row) + fromFirst.cost, fromFirst});
      }
    }
  }
  return best;
}

void AnsiWriter::lineDown(std::string& out, int row) {
  // CR first, unless the line adds it to each line feed: then a line feed
  // lands in column 1 either way. No line feed ever leaves the last row (no
  // scroll region is left set between frames).
  if (!lineFeedReturns_) out += '\r';
  out.append(static_cast<std::size_t>(row - cursorRow_), '\n');
  placed(row, 1);
}

void AnsiWriter::moveTo(std::string& out, int row, int column) {
  const Move chosen = move(row, column);
  switch (chosen.way) {
    case Move::Way::None: break;
    case Move::Way::Address:
      out += "\x1b[";
      if (row != 1 || column != 1) appendNumber(out, row);
      if (column != 1) {
        out += ';';
        appendNumber(out, column);
      }
      out += 'H';
      break;
    case Move::Way::Along: appendHorizontal(out, chosen.then, cursorColumn_, column); break;
    case Move::Way::Vertical:
      appendCsiCount(out, row > cursorRow_ ? row - cursorRow_ : cursorRow_ - row,
                     row > cursorRow_ ? 'B' : 'A');
      appendHorizontal(out, chosen.then, cursorColumn_, column);
      break;
    case Move::Way::LineFeeds:
      lineDown(out, row);
      appendHorizontal(out, chosen.then, 1, column);
      break;
  }
  placed(row, column);
}

void AnsiWriter::placed(int row, int column) {
  cursorKnown_ = true;
  cursorRow_ = row;
  cursorColumn_ = column;
}

// --- a row painted ---
//
// The costs below are those of the sequences the entries of xterm, tmux,
// GNU screen and the Linux console name, counted in bytes:
//   a move along the row   CSI n C or CSI n G, 3 bytes and the count's
//                          digits, 5 at most on an 80-column row
//   EL, erase to the end   CSI K, 3 bytes
//   ECH, erase n cells     CSI n X, 3 bytes and the count's digits, 5 at
//                          most on an 80-column row
//   REP                    CSI n b, counted by repeatCost

namespace {

// A move over cells that need nothing costs at least CSI C, 3 bytes.
constexpr std::size_t kLeastMove = 3;
// The most a move along an 80-column row costs: CSI nn C or CSI nn G.
constexpr int kMostMoveAlong = 5;
// Sending k cells again in place of a move costs k bytes at least, so it
// can win only for fewer cells than the longest move costs.
constexpr int kMostBridged = kMostMoveAlong - 1;
constexpr int kElCost = 3, kEchCost = 5;

}  // namespace

int AnsiWriter::paintRow(std::string& out, const RowPaint& paint) {
  const auto wanted = [&paint](int c) { return paint.is[c - 1]; };
  const auto showed = [&paint](int c) { return paint.was[c - 1]; };
  const int eraseFrom = tailErase(paint);
  const int paintEnd = eraseFrom != 0 ? eraseFrom - 1 : paint.width;
  int sent = 0;
  for (int c = paint.first; c <= std::min(paintEnd, paint.last);) {
    if (wanted(c) == showed(c)) {
      ++c;
      continue;
    }
    const int cells = sendRun(out, paint, c, paintEnd);
    sent += cells;
    c += cells;
  }
  if (eraseFrom != 0) {
    reach(out, paint, eraseFrom);
    penFor(out, paint.cells[paint.width - 1]);
    erase(out, columns_ <= kScreenColumns, paint.width - eraseFrom + 1);
  }
  return sent;
}

int AnsiWriter::tailErase(const RowPaint& paint) const {
  // The row's tail of blanks in one look goes as one erase, when it changes
  // enough to be worth it. EL stops at the screen's edge only on a terminal
  // no wider than the screen; ECH erases just the count.
  const auto wanted = [&paint](int c) { return paint.is[c - 1]; };
  const auto showed = [&paint](int c) { return paint.was[c - 1]; };
  const int width = paint.width;
  const bool byEl = columns_ <= kScreenColumns;
  if (!canErase() || !erasable(wanted(width)) || !(byEl || caps_.eraseCharacters)) return 0;
  int tail = width;
  while (tail > 1 && wanted(tail - 1) == wanted(width)) --tail;
  // The blanks that change, and the runs they make, each run but the first
  // reached by a move.
  int eraseFrom = 0, changed = 0, runs = 0;
  for (int c = std::max(tail, paint.first); c <= std::min(width, paint.last); ++c) {
    if (wanted(c) == showed(c)) continue;
    if (eraseFrom == 0) eraseFrom = c;
    if (c == tail || wanted(c - 1) == showed(c - 1)) ++runs;
    ++changed;
  }
  if (eraseFrom == 0) return 0;
  // A blank sent costs a byte, a move between runs about 4 (CSI n C, 3 or
  // 4 bytes on a row); the erase wins by more than a byte, since it may
  // need a pen of its own where the blanks go in the pen in force.
  const int sendCost = changed + 4 * (runs - 1);
  return sendCost > (byEl ? kElCost : kEchCost) + 1 ? eraseFrom : 0;
}

int AnsiWriter::sendRun(std::string& out, const RowPaint& paint, int column, int paintEnd) {
  reach(out, paint, column);
  const Cell& cell = paint.cells[column - 1];
  const std::string_view bytes = glyph(cell.ch);
  const Look look = paint.is[column - 1];
  int run = 1;
  while (column + run <= paintEnd && paint.is[column + run - 1] == look) ++run;
  penFor(out, cell);
  out += bytes;
  int sent = 1;
  if (caps_.repeat && run > 1 && repeatable(cell.ch)) {
    // Against sending only the cells of the run that change, with a move
    // over each stretch that does not.
    std::size_t alone = 0;
    for (int k = column; k < column + run - 1; ++k) {
      if (paint.is[k] != paint.was[k])
        alone += bytes.size() + (paint.is[k - 1] == paint.was[k - 1] ? kLeastMove : 0);
    }
    if (repeatCost(run - 1) < alone) {
      repeat(out, run - 1);
      sent = run;
    }
  }
  advance(sent);
  return sent;
}

void AnsiWriter::reach(std::string& out, const RowPaint& paint, int column) {
  // Painting a run of cells leaves the cursor where the next one goes, so
  // mostly it is there.
  if (cursorKnown_ && cursorRow_ == paint.row && cursorColumn_ == column) return;
  if (cursorKnown_ && (bridgeAlong(out, paint, column) || bridgeDown(out, paint, column))) return;
  moveTo(out, paint.row, column);
}

std::optional<std::size_t> AnsiWriter::bridgeCost(const RowPaint& paint, int from, int to) const {
  std::size_t bytes = 0;
  for (int c = from; c < to; ++c) {
    if (!penShows(paint.is[c - 1])) return std::nullopt;
    bytes += glyph(paint.cells[c - 1].ch).size();
  }
  return bytes;
}

// A short run of cells the terminal already shows in the pen in force is
// cheaper to send again than a move over it: from the cursor on its row, or
// from column 1 of a row below reached by line feeds. Every cell left of
// the one reached shows as it is to by now. Weighed before anything is sent.
bool AnsiWriter::bridgeAlong(std::string& out, const RowPaint& paint, int column) {
  const int from = cursorColumn_;
  if (cursorRow_ != paint.row || from >= column || column - from > kMostBridged) return false;
  const std::optional<std::size_t> bytes = bridgeCost(paint, from, column);
  if (!bytes || *bytes >= horizontal(from, column).cost) return false;
  for (int c = from; c < column; ++c) out += glyph(paint.cells[c - 1].ch);
  advance(column - from);
  return true;
}

bool AnsiWriter::bridgeDown(std::string& out, const RowPaint& paint, int column) {
  if (cursorRow_ >= paint.row || !caps_.relativeMoves || column <= 1 || column > kMostBridged + 1)
    return false;
  const std::optional<std::size_t> bytes = bridgeCost(paint, 1, column);
  if (!bytes || lineDownCost(paint.row) + *bytes >= moveCost(paint.row, column)) return false;
  lineDown(out, paint.row);
  for (int c = 1; c < column; ++c) out += glyph(paint.cells[c - 1].ch);
  placed(paint.row, column);
  return true;
}

// --- costs of a scroll against repaints ---
//
// About, since they are weighed before anything is sent and for rows that
// may never be painted: a move to a row is taken as 4 bytes (CSI r;c H is
// 6 to 8, but rows painted in order are mostly reached by CR LF or a move
// along, 2 to 5), a glyph as one byte (most are one; their pens are left
// out, most runs sharing the pen of the run before), and the blanks of a
// row as no more than 4 bytes where an erase can do them (EL is 3, ECH 5).

namespace {

constexpr int kRowMove = 4;
constexpr int kErasedBlanks = 4;

}  // namespace

int AnsiWriter::repaintCost(const Look* now, const Look* target, int width) const {
  // Every cell weighed, without a branch to mispredict: the loop runs four
  // or more cells a step, which costs less than seeking out the cells that
  // differ.
  int glyphs = 0, blanks = 0;
  for (std::size_t c = 0; c < static_cast<std::size_t>(width); ++c) {
    const int differs = now[c] != target[c];
    const int blank = isBlank(target[c]);
    glyphs += differs & (blank ^ 1);
    blanks += differs & blank;
  }
  if (glyphs + blanks == 0) return 0;
  return glyphs + (canErase() ? std::min(blanks, kErasedBlanks) : blanks) + kRowMove;
}

int AnsiWriter::leastRepaintCost(int glyphsNow, int glyphsTarget) const {
  // A row that differs has every glyph more than before to send, and a
  // blank for every glyph fewer; and one cell at least, with its move.
  const int more = std::max(glyphsTarget - glyphsNow, 0);
  const int fewer = std::max(glyphsNow - glyphsTarget, 0);
  return std::max(more + (canErase() ? std::min(fewer, kErasedBlanks) : fewer) + kRowMove,
                  1 + kRowMove);
}

int AnsiWriter::scrollCost(int lines, bool byDeleting) {
  // Deleting lines: CSI 3 H to the window's top (4 bytes) and CSI M (3 for
  // one line, a digit more for more, left out). A scroll region: CSI 3;25 r
  // (7 bytes), CSI 25 H to its bottom (5), a line feed for each line, CSI r
  // (3), and a byte at least for the move after it, since the region homes
  // the cursor.
  constexpr int kDeleteLines = 4 + 3, kRegion = 7 + 5 + 3 + 1;
  return byDeleting ? kDeleteLines : kRegion + lines;
}

// --- erases, clear, scroll ---

void AnsiWriter::clear(std::string& out, const Pen* fill) {
  penKnown_ = false;
  if (fill != nullptr)
    setPen(out, *fill);
  else
    out += "\x1b[0m";
  // The entry's own clear: xterm's erases the whole display, the others'
  // (tmux, screen, the Linux console, VT100s) erase below the home position,
  // which is the same from there.
  out += caps_.clearByEraseBelow ? "\x1b[H\x1b[J" : "\x1b[H\x1b[2J";
  if (fill == nullptr) penKnown_ = false;
  cursorKnown_ = true;
  cursorRow_ = 1;
  cursorColumn_ = 1;
}

void AnsiWriter::scrollUp(std::string& out, int top, int bottom, int lines, bool byDeleting) {
  if (byDeleting) {
    moveTo(out, top, 1);
    appendCsiCount(out, lines, 'M');
    return;
  }
  out += "\x1b[";
  appendNumber(out, top);
  out += ';';
  appendNumber(out, bottom);
  out += 'r';
  // Setting the region homes the cursor.
  cursorKnown_ = true;
  cursorRow_ = cursorColumn_ = 1;
  moveTo(out, bottom, 1);
  out.append(static_cast<std::size_t>(lines), '\n');
  out += "\x1b[r";
  cursorRow_ = cursorColumn_ = 1;
}

void AnsiWriter::erase(std::string& out, bool toEnd, int count) {
  if (toEnd) {
    out += "\x1b[K";
  } else {
    out += "\x1b[";
    appendNumber(out, count);
    out += 'X';
  }
}

void AnsiWriter::repeat(std::string& out, int count) { appendCsiCount(out, count, 'b'); }

std::size_t AnsiWriter::repeatCost(int count) { return csiCountCost(count); }

void AnsiWriter::release(std::string& out) {
  out += "\x1b[0m";
  penKnown_ = false;
}

}  // namespace zev
