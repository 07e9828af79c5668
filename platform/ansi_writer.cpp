#include "platform/ansi_writer.hpp"

#include <algorithm>
#include <charconv>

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

std::size_t digitsOf(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

// CSI n <final>, the count left out where it is 1 (the default).
void appendCsiCount(std::string& out, int n, char final) {
  out += "\x1b[";
  if (n != 1) appendNumber(out, n);
  out += final;
}

std::size_t csiCountCost(int n) { return 3 + (n != 1 ? digitsOf(n) : 0); }

constexpr AnsiWriter::Look kBlankGlyph = ' ';

AnsiWriter::Look lookOfPen(const AnsiWriter::Pen& pen) {
  using Look = AnsiWriter::Look;
  return (static_cast<Look>(pen.fg + 1) << 32) | (static_cast<Look>(pen.bg + 1) << 40) |
         (static_cast<Look>(pen.bold) << 48) | (static_cast<Look>(pen.blink) << 49);
}

}  // namespace

AnsiWriter::AnsiWriter(const TerminalCaps& caps, const cp437::GlyphSet& glyphs, int columns,
                       int rows)
    : caps_(caps), glyphs_(glyphs), columns_(columns), rows_(rows) {
  // Both tables serve every cell of every frame; 256 entries each, made once
  // for the capabilities the run has.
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
    blankPenLooks_[i] = blankLook(pen.bg) & ~Look{0xFFFFFFFF};

    const std::string_view bytes = glyphs_.glyph(static_cast<std::uint8_t>(a));
    std::uint32_t packed = 0;
    for (std::size_t k = 0; k < bytes.size() && k < 4; ++k)
      packed |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])) << (8 * k);
    glyphLooks_[i] = packed;
    blankGlyphs_[i] = packed == kBlankGlyph;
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

bool AnsiWriter::penShows(Look look) const {
  if (!penKnown_ || look == kUnknown) return false;
  const int bg = static_cast<int>((look >> 40) & 0xFF) - 1;
  if (isBlank(look)) return pen_.bg == bg;
  return pen_.fg == static_cast<int>((look >> 32) & 0xFF) - 1 && pen_.bg == bg &&
         pen_.bold == (((look >> 48) & 1) != 0) && pen_.blink == (((look >> 49) & 1) != 0);
}

// Erasing leaves blanks in the background in force where the terminal keeps
// it; without colours every blank is in the default background anyway.
bool AnsiWriter::canErase() const {
  return caps_.cursorAddressing &&
         (caps_.eraseKeepsBackground || caps_.colours == Colours::None);
}

// --- colours ---

void AnsiWriter::setPen(std::string& out, const Pen& pen) {
  if (penKnown_ && pen == pen_) return;
  out += "\x1b[";
  const std::size_t start = out.size();
  const auto add = [&](int code) {
    if (out.size() != start) out += ';';
    appendNumber(out, code);
  };
  const auto colourCode = [](int colour, int base, int brightBase) {
    return colour < 0 ? base + 9 : colour < 8 ? base + colour : brightBase + colour - 8;
  };
  // Neither bold nor blink has a switch of its own that the entries name
  // (SGR 22 and 25 are in none): leaving one sets the pen whole, from the
  // default, as the entry's own reset does. Alone, the reset is CSI m.
  if (!penKnown_ || (pen_.bold && !pen.bold) || (pen_.blink && !pen.blink)) {
    const auto afterReset = [&](int code) {
      if (out.size() == start) out += '0';
      add(code);
    };
    if (pen.fg >= 0) afterReset(colourCode(pen.fg, 30, 90));
    if (pen.bg >= 0) afterReset(colourCode(pen.bg, 40, 100));
    if (pen.bold) afterReset(1);
    if (pen.blink) afterReset(5);
  } else {
    if (pen.fg != pen_.fg) add(colourCode(pen.fg, 30, 90));
    if (pen.bg != pen_.bg) add(colourCode(pen.bg, 40, 100));
    if (pen.bold && !pen_.bold) add(1);
    if (pen.blink && !pen_.blink) add(5);
  }
  out += 'm';
  penKnown_ = true;
  pen_ = pen;
}

void AnsiWriter::penFor(std::string& out, const Cell& cell) {
  const Look look = lookOf(cell);
  if (penShows(look)) return;
  Pen pen = penOf(cell.attr);
  if (penKnown_ && isBlank(look)) {
    // A blank shows only its background: the rest of the pen may stay.
    const int bg = pen.bg;
    pen = pen_;
    pen.bg = bg;
  }
  setPen(out, pen);
}

// --- the cursor ---

std::string AnsiWriter::horizontal(int from, int to) const {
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
    std::string relative;
    if (to > from) appendCsiCount(relative, to - from, 'C');
    if (to < from) {
      appendCsiCount(relative, from - to, 'D');
      consider(std::move(relative));
      relative.clear();
      if (from - to <= 4) relative.assign(static_cast<std::size_t>(from - to), '\b');
    }
    if (!relative.empty()) consider(std::move(relative));
  }
  if (to == 1) consider("\r");
  if (caps_.relativeMoves && to > 1) {
    std::string back = "\r";
    appendCsiCount(back, to - 1, 'C');
    consider(std::move(back));
  }
  return best;
}

std::size_t AnsiWriter::horizontalCost(int from, int to) const {
  if (from == to) return 0;
  std::size_t best = ~std::size_t{0};
  const auto consider = [&best](std::size_t cost) { best = std::min(best, cost); };
  if (caps_.columnAddress) consider(3 + digitsOf(to));
  if (caps_.relativeMoves) {
    consider(csiCountCost(to > from ? to - from : from - to));
    if (to < from && from - to <= 4) consider(static_cast<std::size_t>(from - to));
  }
  if (to == 1) consider(1);
  if (caps_.relativeMoves && to > 1) consider(1 + csiCountCost(to - 1));
  // No move at all: the caller has none cheaper to compare with.
  return best == ~std::size_t{0} ? 0 : best;
}

std::string AnsiWriter::moveSequence(int row, int column) const {
  if (cursorKnown_ && cursorRow_ == row && cursorColumn_ == column) return {};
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
      std::string both;
      appendCsiCount(both, row > cursorRow_ ? row - cursorRow_ : cursorRow_ - row,
                     row > cursorRow_ ? 'B' : 'A');
      both += horizontal(cursorColumn_, column);
      consider(std::move(both));
      if (row > cursorRow_) {
        std::string down = lineDown(row);
        down += horizontal(1, column);
        consider(std::move(down));
      }
    }
  }
  return best;
}

std::string AnsiWriter::lineDown(int row) const {
  // CR first, unless the line adds it to each line feed: then a line feed
  // lands in column 1 either way. No line feed ever leaves the last row (no
  // scroll region is left set between frames).
  std::string down = lineFeedReturns_ ? "" : "\r";
  down.append(static_cast<std::size_t>(row - cursorRow_), '\n');
  return down;
}

void AnsiWriter::moveTo(std::string& out, int row, int column) {
  out += moveSequence(row, column);
  placed(row, column);
}

void AnsiWriter::placed(int row, int column) {
  cursorKnown_ = true;
  cursorRow_ = row;
  cursorColumn_ = column;
}

void AnsiWriter::advance(int columns) {
  cursorColumn_ += columns;
  if (cursorColumn_ > columns_) {
    // In the last column the terminal holds a pending wrap: where the
    // cursor stands now differs between terminals.
    cursorKnown_ = false;
  }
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
