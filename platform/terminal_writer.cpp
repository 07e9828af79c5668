#include "platform/terminal_writer.hpp"

#include <algorithm>

#include "platform/cp437.hpp"

namespace zev {

namespace {

// The PC numbers its colours blue-green-red, ANSI red-green-blue.
constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};

int foregroundCode(Attribute a) {
  const int fg = foregroundOf(a);
  return (fg < 8 ? 30 : 90) + kAnsiOfPc[static_cast<std::size_t>(fg & 7)];
}

int backgroundCode(Attribute a) {
  return 40 + kAnsiOfPc[static_cast<std::size_t>(backgroundOf(a))];
}

std::uint32_t encode(const Cell& cell) {
  return static_cast<std::uint32_t>(cell.ch) | (static_cast<std::uint32_t>(cell.attr) << 8);
}

void appendNumber(std::string& out, int n) { out += std::to_string(n); }

}  // namespace

TerminalWriter::TerminalWriter(bool utf8, int columns, int rows)
    : utf8_(utf8), columns_(columns), rows_(rows) {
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
  attributeKnown_ = false;
}

int TerminalWriter::terminalRowOf(int screenRow) const {
  int row = screenRow;
  if (rows_ < kScreenRows) {
    if (screenRow == 2) return 0;
    if (screenRow > 2) row = screenRow - 1;
  }
  return row <= rows_ ? row : 0;
}

void TerminalWriter::moveTo(std::string& out, int row, int column) {
  if (cursorKnown_ && cursorRow_ == row && cursorColumn_ == column) return;
  if (cursorKnown_ && cursorRow_ == row) {
    // When the movement is only horizontal, a shorter sequence does.
    if (column == 1) {
      out += '\r';
    } else {
      out += "\x1b[";
      appendNumber(out, column);
      out += 'G';
    }
  } else {
    out += "\x1b[";
    appendNumber(out, row);
    out += ';';
    appendNumber(out, column);
    out += 'H';
  }
  cursorKnown_ = true;
  cursorRow_ = row;
  cursorColumn_ = column;
}

bool TerminalWriter::bridgeGap(std::string& out, int screenRow, int row, int column) {
  // A short run of cells the terminal already shows in the colour in force
  // is cheaper to send again than a move over it.
  if (!cursorKnown_ || !attributeKnown_ || cursorRow_ != row) return false;
  const int gap = column - cursorColumn_;
  if (gap < 1 || gap > 3) return false;
  std::string glyphs;
  for (int c = cursorColumn_; c < column; ++c) {
    const std::uint32_t shown =
        shown_[static_cast<std::size_t>((screenRow - 1) * kScreenColumns + c - 1)];
    if (shown == kUnknown || static_cast<Attribute>(shown >> 8) != attribute_) return false;
    cp437::appendGlyph(glyphs, static_cast<std::uint8_t>(shown & 0xFF), utf8_);
  }
  const std::size_t moveLength = column < 10 ? 4 : 5;
  if (glyphs.size() >= moveLength) return false;
  out += glyphs;
  cursorColumn_ = column;
  return true;
}

void TerminalWriter::setAttribute(std::string& out, Attribute a) {
  if (attributeKnown_ && a == attribute_) return;
  out += "\x1b[";
  if (!attributeKnown_) {
    out += "0;";
    appendNumber(out, foregroundCode(a));
    out += ';';
    appendNumber(out, backgroundCode(a));
    if (blinks(a)) out += ";5";
  } else {
    bool first = true;
    const auto add = [&](int code) {
      if (!first) out += ';';
      appendNumber(out, code);
      first = false;
    };
    if (foregroundOf(a) != foregroundOf(attribute_)) add(foregroundCode(a));
    if (backgroundOf(a) != backgroundOf(attribute_)) add(backgroundCode(a));
    if (blinks(a) != blinks(attribute_)) add(blinks(a) ? 5 : 25);
  }
  out += 'm';
  attributeKnown_ = true;
  attribute_ = a;
}

std::string TerminalWriter::frame(const Screen& screen) {
  std::string out;
  if (!cleared_) {
    // Cleared to the terminal's default colours, which are no PC colour:
    // every cell is painted afterwards, blanks included.
    out += "\x1b[0m\x1b[H\x1b[2J";
    shown_.fill(kUnknown);
    cleared_ = true;
    cursorKnown_ = true;
    cursorRow_ = 1;
    cursorColumn_ = 1;
    attributeKnown_ = false;
  }
  const int lastColumn = std::min(columns_, kScreenColumns);
  for (int screenRow = 1; screenRow <= kScreenRows; ++screenRow) {
    const int row = terminalRowOf(screenRow);
    if (row == 0) continue;
    for (int column = 1; column <= lastColumn; ++column) {
      const Cell& cell = screen.cellAt(column, screenRow);
      std::uint32_t& shown =
          shown_[static_cast<std::size_t>((screenRow - 1) * kScreenColumns + column - 1)];
      if (shown == encode(cell)) continue;
      if (!bridgeGap(out, screenRow, row, column)) moveTo(out, row, column);
      setAttribute(out, cell.attr);
      cp437::appendGlyph(out, cell.ch, utf8_);
      shown = encode(cell);
      ++counters_.cells;
      if (column < columns_) {
        ++cursorColumn_;
      } else {
        // In the last column the terminal holds a pending wrap: where the
        // cursor stands now differs between terminals.
        cursorKnown_ = false;
      }
    }
  }
  // The cursor goes where the screen's cursor is. Screen row 2, when it is
  // not shown, lends its place to the title row above it.
  int cursorRow = terminalRowOf(screen.cursorRow());
  if (cursorRow == 0) cursorRow = screen.cursorRow() == 2 ? 1 : rows_;
  moveTo(out, std::clamp(cursorRow, 1, std::max(rows_, 1)),
         std::clamp(screen.cursorColumn(), 1, std::max(columns_, 1)));
  ++counters_.frames;
  counters_.bytes += out.size();
  return out;
}

std::string TerminalWriter::release() {
  std::string out = kRelease;
  attributeKnown_ = false;
  counters_.bytes += out.size();
  return out;
}

}  // namespace zev
