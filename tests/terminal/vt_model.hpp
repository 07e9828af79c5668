// A small terminal, the one model the tests and the benchmarks read screens
// from. Bytes go in as they come, in pieces of any size; cells and the cursor
// come out.
//
// Strict, as the tests have it: it understands exactly the sequences a frame
// may hold (cursor moves, clears and erases, scroll regions, repeats,
// colours), each in the form a terminfo entry names, and records as a fault
// anything else: a control byte, an unknown sequence, a write past the last
// column, a scroll of the whole terminal, a frame that ends inside a
// sequence or a character. Applying a frame and reading the cells back tells
// whether the difference the writer sent really produces the screen.
//
// Tolerant, as the benchmarks have it: it takes what xterm-256color output
// from any program holds (ncurses's alternate screen, character-set
// switches, inserts and deletes, tabs, wraps) and ignores the sequences that
// change nothing a cell shows.
//
// Either way REP repeats only an ASCII character, as tmux does, unless told
// to repeat any, as xterm does.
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
  int fg = -1;  // ANSI colour 0-15 (0-255 tolerant), -1 the terminal's default
  int bg = -1;  // ANSI colour 0-7 (0-255 tolerant), -1 the default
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
      : columns_(columns), rows_(rows), bottom_(rows),
        cells_(static_cast<std::size_t>(columns * rows)) {}

  // --- what kind of terminal ---
  // Takes what any program may send, as xterm does; faults nothing.
  void tolerant(bool yes) { tolerant_ = yes; }
  // REP repeats any character, not only ASCII.
  void repeatAnyCharacter(bool yes) { repeatAny_ = yes; }
  // Bytes 0x80-0xFF as characters of a single-byte set instead of UTF-8.
  void useSingleByteSet(const std::array<char32_t, 256>& set) { singleByte_ = set; }
  // A line feed that returns the carriage too, as a pseudo-terminal with
  // ONLCR makes of it.
  void lineFeedReturns(bool yes) { lineFeedReturns_ = yes; }
  // What an erase fills with: the background in force (a terminal with
  // bce), or the default colours.
  void eraseWithDefaultColours(bool yes) { eraseDefault_ = yes; }

  // A frame, whole: strict, it must not end inside a sequence.
  void apply(std::string_view bytes) {
    feed(bytes);
    if (tolerant_) return;
    if (state_ != State::Ground) fault("unfinished sequence");
    if (utf8Left_ > 0) fault("cut UTF-8");
    state_ = State::Ground;
    utf8Left_ = 0;
  }
  // Bytes as they come, a sequence or a character cut anywhere.
  void feed(std::string_view bytes) {
    for (const char b : bytes) byte(static_cast<unsigned char>(b));
  }
  // The terminal as it is after RIS (ESC c): blank, the modes off.
  void reset() {
    std::fill(cells_.begin(), cells_.end(), VtCell{});
    row_ = column_ = 1;
    pendingWrap_ = false;
    top_ = 1;
    bottom_ = rows_;
    pen_ = Pen{};
    saved_ = Saved{};
    state_ = State::Ground;
    utf8Left_ = 0;
    g0Graphics_ = g1Graphics_ = shifted_ = false;
    last_.reset();
  }

  // --- what it shows ---
  const VtCell& at(int column, int row) const {
    return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
  }
  int columns() const { return columns_; }
  int rows() const { return rows_; }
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
  enum class State : std::uint8_t { Ground, Escape, Designate, Csi, String, StringEscape };
  struct Pen {
    int fg = -1, bg = -1;
    bool bold = false, blink = false, underline = false, reverse = false;
  };
  struct Saved {
    int row = 1, column = 1;
    Pen pen;
  };

  void fault(std::string what) {
    if (!tolerant_) faults_.push_back(std::move(what));
  }

  VtCell& cell(int column, int row) {
    return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
  }
  VtCell erased() const { return VtCell{U' ', -1, eraseDefault_ ? -1 : pen_.bg, false, false, true}; }

  void byte(unsigned char b) {
    switch (state_) {
      case State::Ground: ground(b); return;
      case State::Escape: escape(b); return;
      case State::Designate:
        if (designating_ == '(') g0Graphics_ = b == '0';
        if (designating_ == ')') g1Graphics_ = b == '0';
        state_ = State::Ground;
        return;
      case State::Csi: csi(b); return;
      case State::String:
        if (b == 0x07) state_ = State::Ground;
        if (b == 0x1b) state_ = State::StringEscape;
        return;
      case State::StringEscape: state_ = b == '\\' ? State::Ground : State::String; return;
    }
  }

  // --- characters and control bytes ---

  void ground(unsigned char b) {
    if (utf8Left_ > 0) {
      if ((b & 0xC0) == 0x80) {
        code_ = code_ << 6 | (b & 0x3F);
        if (--utf8Left_ == 0) character(code_);
        return;
      }
      utf8Left_ = 0;
      fault("cut UTF-8");
      put(U'\uFFFD');
    }
    if (b >= 0x80) {
      highByte(b);
      return;
    }
    if (b == 0x1b) {
      state_ = State::Escape;
      return;
    }
    if (b < 0x20 || b == 0x7f) {
      control(b);
      return;
    }
    char32_t ch = b;
    if ((shifted_ ? g1Graphics_ : g0Graphics_) && b >= 0x5f && b <= 0x7e) ch = decGraphic(b);
    put(ch);
  }

  void highByte(unsigned char b) {
    if (singleByte_) {
      // The C1 controls that open a sequence or a string.
      if (b == 0x90 || b == 0x98 || b == 0x9B || (b >= 0x9D && b <= 0x9F))
        fault("C1 control " + std::to_string(b));
      put((*singleByte_)[b]);
      return;
    }
    if (b >= 0xF0) {
      code_ = b & 0x07;
      utf8Left_ = 3;
    } else if (b >= 0xE0) {
      code_ = b & 0x0F;
      utf8Left_ = 2;
    } else if (b >= 0xC0) {
      code_ = b & 0x1F;
      utf8Left_ = 1;
    } else {
      fault("stray UTF-8 continuation");
      put(U'\uFFFD');
    }
  }

  void character(char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) fault("control character");
    put(cp);
  }

  void control(unsigned char b) {
    switch (b) {
      case '\r':
        column_ = 1;
        pendingWrap_ = false;
        return;
      case '\n': lineFeed(); return;
      case '\b':
        if (column_ > 1 && !pendingWrap_) --column_;
        pendingWrap_ = false;
        return;
      default: break;
    }
    fault("control byte " + std::to_string(b));
    switch (b) {
      case 0x0b:
      case 0x0c: lineFeed(); return;
      case '\t':
        column_ = std::min(columns_, (column_ - 1) / 8 * 8 + 9);
        pendingWrap_ = false;
        return;
      case 0x0e: shifted_ = true; return;
      case 0x0f: shifted_ = false; return;
      default: return;
    }
  }

  static char32_t decGraphic(unsigned char b) {
    switch (b) {
      case 'j': return U'\u2518';
      case 'k': return U'\u2510';
      case 'l': return U'\u250C';
      case 'm': return U'\u2514';
      case 'n': return U'\u253C';
      case 'q': return U'\u2500';
      case 't': return U'\u251C';
      case 'u': return U'\u2524';
      case 'v': return U'\u2534';
      case 'w': return U'\u252C';
      case 'x': return U'\u2502';
      case 'a': return U'\u2592';
      case '0': return U'\u2588';
      default: return b;
    }
  }

  void put(char32_t cp) {
    if (pendingWrap_) {
      // The terminal wraps, and on its last row scrolls: a writer that
      // knows its terminal never lets that happen.
      fault("wrote past the last column");
      pendingWrap_ = false;
      column_ = 1;
      if (row_ == rows_ && !tolerant_)
        fault("scrolled");
      else
        lineFeed();
    }
    cell(column_, row_) =
        VtCell{cp, pen_.fg, pen_.bg, pen_.bold, pen_.blink, true, pen_.underline, pen_.reverse};
    if (cp < 0x80 || repeatAny_)
      last_ = cp;
    else
      last_.reset();
    if (column_ == columns_)
      pendingWrap_ = true;
    else
      ++column_;
  }

  void lineFeed() {
    pendingWrap_ = false;
    if (lineFeedReturns_) column_ = 1;
    if (row_ == bottom_) {
      if (top_ == 1 && bottom_ == rows_) fault("scrolled the whole terminal");
      scrollUp(top_, bottom_, 1);
    } else if (row_ < rows_) {
      ++row_;
    }
  }

  // Rows top..bottom move up (down) by n; the rows coming in are erased.
  void scrollUp(int top, int bottom, int n) {
    for (int r = top; r <= bottom; ++r)
      for (int c = 1; c <= columns_; ++c) cell(c, r) = r + n <= bottom ? cell(c, r + n) : erased();
  }
  void scrollDown(int top, int bottom, int n) {
    for (int r = bottom; r >= top; --r)
      for (int c = 1; c <= columns_; ++c) cell(c, r) = r - n >= top ? cell(c, r - n) : erased();
  }

  // --- escapes ---

  void escape(unsigned char b) {
    state_ = State::Ground;
    if (b == '[') {
      state_ = State::Csi;
      params_.clear();
      param_ = -1;
      private_ = 0;
      return;
    }
    fault("lone ESC");
    switch (b) {
      case ']':
      case 'P':
      case '_':
      case '^': state_ = State::String; return;
      case '(':
      case ')':
      case '*':
      case '+':
        designating_ = static_cast<char>(b);
        state_ = State::Designate;
        return;
      case '7': saved_ = Saved{row_, column_, pen_}; return;
      case '8':
        row_ = saved_.row;
        column_ = saved_.column;
        pen_ = saved_.pen;
        pendingWrap_ = false;
        return;
      case 'D': lineFeed(); return;
      case 'E':
        column_ = 1;
        lineFeed();
        return;
      case 'M': reverseIndex(); return;
      case 'c': reset(); return;
      default: return;  // '=', '>' and the like change no cell
    }
  }

  void reverseIndex() {
    pendingWrap_ = false;
    if (row_ == top_)
      scrollDown(top_, bottom_, 1);
    else if (row_ > 1)
      --row_;
  }

  int param(std::size_t n, int otherwise) const {
    return n < params_.size() && params_[n] > 0 ? params_[n] : otherwise;
  }

  void csi(unsigned char b) {
    if (b >= '0' && b <= '9') {
      param_ = std::min((param_ < 0 ? 0 : param_) * 10 + (b - '0'), 100000);
      return;
    }
    if (b == ';' || b == ':') {
      if (b == ':') fault("sub-parameter in a sequence");
      params_.push_back(param_);
      param_ = -1;
      return;
    }
    if (b >= 0x3c && b <= 0x3f) {
      private_ = static_cast<char>(b);
      return;
    }
    if (b >= 0x20 && b <= 0x2f) {
      fault("intermediate byte in a sequence");
      return;
    }
    if (b < 0x40 || b > 0x7e) {
      fault("control byte in a sequence");
      return;
    }
    params_.push_back(param_);
    state_ = State::Ground;
    if (private_ != 0) {
      // The cursor is never hidden, so never shown again either: a mode
      // most entries lack (cnorm) or spell with modes of their own.
      fault("private mode");
      return;
    }
    const char final = static_cast<char>(b);
    if (!move(final) && !edit(final) && !tolerant_) fault(std::string("sequence ") + final);
    if (final != 'b') last_.reset();
    // As the benchmarks always had it: after any sequence the next
    // character goes in the last column again, not past it.
    if (tolerant_) pendingWrap_ = false;
  }

  // The moves; false for a sequence that is none.
  bool move(char final) {
    const int n = param(0, 1);
    switch (final) {
      case 'H': moveTo(param(0, 1), param(1, 1)); return true;
      case 'G': moveTo(row_, n); return true;
      case 'A': place(std::max(row_ >= top_ ? top_ : 1, row_ - n), column_); return true;
      case 'B': place(std::min(row_ <= bottom_ ? bottom_ : rows_, row_ + n), column_); return true;
      case 'C': place(row_, std::min(columns_, column_ + n)); return true;
      case 'D': place(row_, std::max(1, column_ - n)); return true;
      case 'r': region(); return true;
      default: break;
    }
    if (!tolerant_) return false;
    switch (final) {
      case 'f': moveTo(param(0, 1), param(1, 1)); return true;
      case '`': moveTo(row_, n); return true;
      case 'd': moveTo(n, column_); return true;
      case 'e': place(std::min(row_ <= bottom_ ? bottom_ : rows_, row_ + n), column_); return true;
      case 'a': place(row_, std::min(columns_, column_ + n)); return true;
      case 'E': place(std::min(rows_, row_ + n), 1); return true;
      case 'F': place(std::max(1, row_ - n), 1); return true;
      case 's':
        saved_.row = row_;
        saved_.column = column_;
        return true;
      case 'u': place(saved_.row, saved_.column); return true;
      default: return false;
    }
  }

  // The sequences that change cells or the pen; false for one that is none.
  bool edit(char final) {
    const int n = param(0, 1);
    const int how = params_[0] < 0 ? 0 : params_[0];
    switch (final) {
      case 'J': eraseDisplay(how); return true;
      case 'K': eraseLine(how); return true;
      case 'X':
        for (int c = column_; c < column_ + n && c <= columns_; ++c) cell(c, row_) = erased();
        pendingWrap_ = false;
        return true;
      case 'b': repeat(n); return true;
      case 'm': sgr(); return true;
      case 'M': deleteLines(n); return true;
      default: break;
    }
    if (!tolerant_) return false;
    switch (final) {
      case '@':
        for (int c = columns_; c >= column_; --c)
          cell(c, row_) = c - n >= column_ ? cell(c - n, row_) : erased();
        return true;
      case 'P':
        for (int c = column_; c <= columns_; ++c)
          cell(c, row_) = c + n <= columns_ ? cell(c + n, row_) : erased();
        return true;
      case 'L':
        if (row_ >= top_ && row_ <= bottom_) scrollDown(row_, bottom_, n);
        column_ = 1;
        return true;
      case 'S': scrollUp(top_, bottom_, n); return true;
      case 'T': scrollDown(top_, bottom_, n); return true;
      default: return true;  // nothing a cell shows
    }
  }

  void moveTo(int row, int column) {
    if (row < 1 || row > rows_ || column < 1 || column > columns_) fault("move off the terminal");
    place(std::clamp(row, 1, rows_), std::clamp(column, 1, columns_));
  }
  void place(int row, int column) {
    row_ = row;
    column_ = column;
    pendingWrap_ = false;
  }

  void region() {
    top_ = param(0, 1);
    bottom_ = param(1, rows_);
    if (top_ < 1 || bottom_ > rows_ || top_ >= bottom_) {
      fault("bad scroll region");
      top_ = 1;
      bottom_ = rows_;
    }
    place(1, 1);
  }

  void deleteLines(int n) {
    if (row_ < top_ || row_ > bottom_)
      fault("delete lines outside the region");
    else
      scrollUp(row_, bottom_, n);
    column_ = 1;
    pendingWrap_ = false;
  }

  void repeat(int n) {
    // Only an ASCII character is repeated, as tmux does: after any other
    // REP does nothing.
    if (!last_) fault("repeat without an ASCII character before it");
    for (int k = 0; k < n && k < columns_ * rows_ && last_; ++k) put(*last_);
  }

  void clearAll() {
    std::fill(cells_.begin(), cells_.end(), VtCell{U' ', -1, eraseDefault_ ? -1 : pen_.bg});
    ++clears_;
  }

  void eraseDisplay(int how) {
    if (how == 2 || how == 3 || (how == 0 && row_ == 1 && column_ == 1 && !pendingWrap_)) {
      // ED 2, or from the home position the clear of the entries that have
      // no ED 2. ED 3 clears the scrollback too, which no entry's clear is.
      if (how == 3) fault("ED 3");
      clearAll();
    } else if (how == 0) {
      eraseLine(0);
      for (int r = row_ + 1; r <= rows_; ++r)
        for (int c = 1; c <= columns_; ++c) cell(c, r) = erased();
    } else {
      fault("erase above the cursor");
      for (int r = 1; r < row_; ++r)
        for (int c = 1; c <= columns_; ++c) cell(c, r) = erased();
      eraseLine(1);
    }
    pendingWrap_ = false;
  }

  void eraseLine(int how) {
    if (how != 0) fault("erase of the line's start");
    const int from = how == 0 ? column_ : 1;
    const int to = how == 1 ? column_ : columns_;
    for (int c = from; c <= to; ++c) cell(c, row_) = erased();
    pendingWrap_ = false;
  }

  void sgr() {
    for (std::size_t i = 0; i < params_.size(); ++i) {
      const int p = params_[i] < 0 ? 0 : params_[i];
      if (p == 38 || p == 48) {
        // A colour of 256: the tolerant terminal takes it, the strict one
        // faults it below.
        if (tolerant_ && i + 2 < params_.size() && params_[i + 1] == 5) {
          (p == 38 ? pen_.fg : pen_.bg) = std::clamp(params_[i + 2], 0, 255);
          i += 2;
          continue;
        }
      }
      sgr(p);
    }
  }

  void sgr(int p) {
    if (p == 0) {
      pen_ = Pen{};
    } else if (p == 1 || p == 4 || p == 5 || p == 7) {
      (p == 1 ? pen_.bold : p == 4 ? pen_.underline : p == 5 ? pen_.blink : pen_.reverse) = true;
    } else if (p >= 30 && p <= 37) {
      pen_.fg = p - 30;
    } else if (p >= 90 && p <= 97) {
      pen_.fg = p - 90 + 8;
    } else if (p == 39) {
      pen_.fg = -1;
    } else if (p >= 40 && p <= 47) {
      pen_.bg = p - 40;
    } else if (p == 49) {
      pen_.bg = -1;
    } else {
      // SGR 22 and 25 included: no terminfo entry names them.
      fault("SGR " + std::to_string(p));
      tolerantSgr(p);
    }
  }

  void tolerantSgr(int p) {
    if (p == 22) pen_.bold = false;
    if (p == 24) pen_.underline = false;
    if (p == 25) pen_.blink = false;
    if (p == 27) pen_.reverse = false;
    if (p >= 100 && p <= 107) pen_.bg = p - 100 + 8;
  }

  int columns_, rows_;
  int top_ = 1, bottom_;
  std::vector<VtCell> cells_;
  int row_ = 1, column_ = 1;
  bool pendingWrap_ = false;
  Pen pen_;
  Saved saved_;
  bool tolerant_ = false;
  bool repeatAny_ = false;
  bool eraseDefault_ = false;
  bool lineFeedReturns_ = false;
  // The sequence being read.
  State state_ = State::Ground;
  std::vector<int> params_;
  int param_ = -1;
  char private_ = 0;
  char designating_ = 0;
  char32_t code_ = 0;
  int utf8Left_ = 0;
  bool g0Graphics_ = false, g1Graphics_ = false, shifted_ = false;
  std::optional<char32_t> last_;
  std::optional<std::array<char32_t, 256>> singleByte_;
  int clears_ = 0;
  std::vector<std::string> faults_;
};

}  // namespace zev::test
