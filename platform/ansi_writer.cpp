#include "platform/ansi_writer.hpp"

#include <algorithm>
#include <charconv>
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
  penLook_ = lookOfPen(pen);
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
  if (caps_.columnAddress) consider(Way::Absolute, 3 + digitsOf(to));
  if (caps_.relativeMoves) {
    if (to > from) {
      consider(Way::Right, csiCountCost(to - from));
    } else {
      consider(Way::Left, csiCountCost(from - to));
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
