// A tiny terminal for the renderer's tests: it understands exactly the
// sequences a frame may hold (cursor moves, clears and erases, scroll
// regions, repeats, colours), each in the form a terminfo entry names, and
// records as a fault anything else: a control byte, an unknown sequence, a
// write past the last column, a scroll of the whole terminal. Applying a frame and reading the cells back tells whether
// the difference the writer sent really produces the screen.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/terminal_oracle.hpp"

namespace zev::test {

struct VtCell {
  char32_t ch = U' ';
  int fg = -1;  // ANSI colour 0-15, -1 the terminal's default
  int bg = -1;  // ANSI colour 0-7, -1 the default
  bool bold = false;
  bool blink = false;
  bool touched = false;  // painted or erased since the last clear
  bool underline = false;
  bool reverse = false;
  friend bool operator==(const VtCell&, const VtCell&) = default;
};

// Whether two cells look the same to a user. A blank shows its background,
// and also blink, underline and reverse, which show there on some
// terminals (rxvt-unicode and the Linux console show blink as a bright
// background); only the foreground and bold need a glyph to show.
inline bool looksAlike(const VtCell& a, const VtCell& b) {
  if (a.ch != b.ch || a.bg != b.bg || a.blink != b.blink || a.underline != b.underline ||
      a.reverse != b.reverse)
    return false;
  return a.ch == U' ' || (a.fg == b.fg && a.bold == b.bold);
}

class VtModel {
 public:
  VtModel(int columns, int rows)
      : columns_(columns), rows_(rows), bottom_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}

  // Bytes 0x80-0xFF as characters of a single-byte set instead of UTF-8.
  void useSingleByteSet(const std::array<char32_t, 256>& set) { singleByte_ = set; }

  // A line feed that returns the carriage too, as a pseudo-terminal with
  // ONLCR makes of it.
  void lineFeedReturns(bool yes) { lineFeedReturns_ = yes; }

  // What an erase fills with: the background in force (a terminal with
  // bce), or the default colours.
  void eraseWithDefaultColours(bool yes) { eraseDefault_ = yes; }

  void apply(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte == 0x1b) {
        i = sequence(bytes, i);
      } else if (byte == '\r') {
        column_ = 1;
        pendingWrap_ = false;
        ++i;
      } else if (byte == '\n') {
        lineFeed();
        ++i;
      } else if (byte == '\b') {
        if (column_ > 1 && !pendingWrap_) --column_;
        pendingWrap_ = false;
        ++i;
      } else if (byte < 0x20 || byte == 0x7f) {
        fault("control byte " + std::to_string(byte));
        ++i;
      } else {
        i = character(bytes, i);
      }
    }
  }

  const VtCell& at(int column, int row) const {
    return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
  }
  int cursorRow() const { return row_; }
  int cursorColumn() const { return column_; }
  const std::vector<std::string>& faults() const { return faults_; }
  int clears() const { return clears_; }
  // Rows 1..n of the scroll region are the whole terminal again.
  bool regionReset() const { return top_ == 1 && bottom_ == rows_; }
  std::string rowText(int row) const {
    std::string text;
    for (int c = 1; c <= columns_; ++c) {
      const char32_t ch = at(c, row).ch;
      text += ch < 0x80 ? static_cast<char>(ch) : '?';
    }
    return text;
  }

 private:
  void fault(std::string what) { faults_.push_back(std::move(what)); }

  VtCell& cell(int column, int row) {
    return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
  }
  VtCell erased() const {
    return eraseDefault_ ? VtCell{U' ', -1, -1, false, false, true}
                         : VtCell{U' ', -1, bg_, false, false, true};
  }

  void lineFeed() {
    pendingWrap_ = false;
    if (lineFeedReturns_) column_ = 1;
    if (row_ == bottom_) {
      if (top_ == 1 && bottom_ == rows_) fault("scrolled the whole terminal");
      scrollUp(top_, 1);
    } else if (row_ < rows_) {
      ++row_;
    }
  }

  // Rows top..bottom_ move up by n; the rows coming in are erased.
  void scrollUp(int top, int n) {
    for (int r = top; r <= bottom_; ++r)
      for (int c = 1; c <= columns_; ++c)
        cell(c, r) = r + n <= bottom_ ? cell(c, r + n) : erased();
  }

  std::size_t sequence(std::string_view bytes, std::size_t i) {
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
      fault("lone ESC");
      return i + 1;
    }
    std::size_t j = i + 2;
    const bool privateMode = j < bytes.size() && bytes[j] == '?';
    if (privateMode) ++j;
    std::vector<int> params;
    int value = -1;
    for (; j < bytes.size(); ++j) {
      const char c = bytes[j];
      if (c >= '0' && c <= '9') {
        value = (value < 0 ? 0 : value * 10) + (c - '0');
      } else if (c == ';') {
        params.push_back(value);
        value = -1;
      } else {
        break;
      }
    }
    params.push_back(value);
    if (j >= bytes.size()) {
      fault("unfinished sequence");
      return j;
    }
    const char final = bytes[j];
    const auto param = [&](std::size_t n, int otherwise) {
      return n < params.size() && params[n] >= 0 ? params[n] : otherwise;
    };
    const int count = std::max(param(0, 1), 1);
    if (privateMode) {
      // The cursor is never hidden, so never shown again either: a mode
      // most entries lack (cnorm) or spell with modes of their own.
      fault("private mode");
    } else if (final == 'H') {
      moveTo(param(0, 1), param(1, 1));
    } else if (final == 'G') {
      moveTo(row_, param(0, 1));
    } else if (final == 'A') {
      moveTo(std::max(row_ - count, 1), column_);
    } else if (final == 'B') {
      moveTo(std::min(row_ + count, rows_), column_);
    } else if (final == 'C') {
      moveTo(row_, std::min(column_ + count, columns_));
    } else if (final == 'D') {
      moveTo(row_, std::max(column_ - count, 1));
    } else if (final == 'J' && param(0, 0) == 2) {
      for (VtCell& c : cells_) c = VtCell{U' ', -1, eraseDefault_ ? -1 : bg_, false, false, false};
      ++clears_;
    } else if (final == 'J' && param(0, 0) == 0 && row_ == 1 && column_ == 1 && !pendingWrap_) {
      // From the home position, the clear of the entries that have no ED 2.
      for (VtCell& c : cells_) c = VtCell{U' ', -1, eraseDefault_ ? -1 : bg_, false, false, false};
      ++clears_;
    } else if (final == 'J' && param(0, 0) == 0) {
      eraseLine(column_);
      for (int r = row_ + 1; r <= rows_; ++r)
        for (int c = 1; c <= columns_; ++c) cell(c, r) = erased();
    } else if (final == 'K' && param(0, 0) == 0) {
      eraseLine(column_);
    } else if (final == 'X') {
      for (int c = column_; c < column_ + count && c <= columns_; ++c) cell(c, row_) = erased();
      pendingWrap_ = false;
    } else if (final == 'b') {
      // Only an ASCII character is repeated, as tmux does: after any other
      // REP does nothing.
      if (!last_) fault("repeat without an ASCII character before it");
      for (int k = 0; k < count && last_; ++k) put(*last_);
    } else if (final == 'r') {
      top_ = param(0, 1);
      bottom_ = param(1, rows_);
      if (top_ < 1 || bottom_ > rows_ || top_ >= bottom_) fault("bad scroll region");
      moveTo(1, 1);
    } else if (final == 'M') {
      if (row_ < top_ || row_ > bottom_) fault("delete lines outside the region");
      scrollUp(row_, count);
      column_ = 1;
    } else if (final == 'm') {
      for (const int p : params) sgr(p < 0 ? 0 : p);
    } else {
      fault(std::string("sequence ") + final);
    }
    if (final != 'b') last_.reset();
    return j + 1;
  }

  void eraseLine(int from) {
    for (int c = from; c <= columns_; ++c) cell(c, row_) = erased();
    pendingWrap_ = false;
  }

  void moveTo(int row, int column) {
    if (row < 1 || row > rows_ || column < 1 || column > columns_) fault("move off the terminal");
    row_ = row;
    column_ = column;
    pendingWrap_ = false;
  }

  void sgr(int p) {
    if (p == 0) {
      fg_ = bg_ = -1;
      bold_ = blink_ = underline_ = reverse_ = false;
    } else if (p == 4) {
      underline_ = true;
    } else if (p == 7) {
      reverse_ = true;
    } else if (p >= 30 && p <= 37) {
      fg_ = p - 30;
    } else if (p >= 90 && p <= 97) {
      fg_ = p - 90 + 8;
    } else if (p == 39) {
      fg_ = -1;
    } else if (p >= 40 && p <= 47) {
      bg_ = p - 40;
    } else if (p == 49) {
      bg_ = -1;
    } else if (p == 1) {
      bold_ = true;
    } else if (p == 5) {
      blink_ = true;
    } else {
      // SGR 22 and 25 included: no terminfo entry names them.
      fault("SGR " + std::to_string(p));
    }
  }

  std::size_t character(std::string_view bytes, std::size_t i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (singleByte_) {
      // The C1 controls that open a sequence or a string.
      if (lead == 0x90 || lead == 0x98 || lead == 0x9B || (lead >= 0x9D && lead <= 0x9F))
        fault("C1 control " + std::to_string(lead));
      put((*singleByte_)[lead]);
      return i + 1;
    }
    const Utf8Char c = decodeUtf8(bytes, i);
    if (c.fault == Utf8Char::Fault::StrayContinuation) {
      fault("stray UTF-8 continuation");
      return i + c.length;
    }
    if (c.fault == Utf8Char::Fault::Cut) {
      fault("cut UTF-8");
      return i + c.length;
    }
    if (c.cp < 0x20 || (c.cp >= 0x7f && c.cp < 0xa0)) fault("control character");
    put(c.cp);
    return i + c.length;
  }

  void put(char32_t cp) {
    if (pendingWrap_) {
      // The terminal would wrap, and on its last row scroll: the writer must
      // never let that happen.
      fault("wrote past the last column");
      pendingWrap_ = false;
      column_ = 1;
      if (row_ == rows_)
        fault("scrolled");
      else
        ++row_;
    }
    cell(column_, row_) = VtCell{cp, fg_, bg_, bold_, blink_, true, underline_, reverse_};
    if (cp < 0x80)
      last_ = cp;
    else
      last_.reset();
    if (column_ == columns_)
      pendingWrap_ = true;
    else
      ++column_;
  }

  int columns_, rows_;
  int top_ = 1, bottom_;
  std::vector<VtCell> cells_;
  int row_ = 1, column_ = 1;
  bool pendingWrap_ = false;
  int fg_ = -1, bg_ = -1;
  bool bold_ = false, blink_ = false, underline_ = false, reverse_ = false;
  bool eraseDefault_ = false;
  bool lineFeedReturns_ = false;
  std::optional<char32_t> last_;
  std::optional<std::array<char32_t, 256>> singleByte_;
  int clears_ = 0;
  std::vector<std::string> faults_;
};

}  // namespace zev::test
