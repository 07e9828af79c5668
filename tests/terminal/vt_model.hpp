// A tiny terminal for the renderer's tests: it understands exactly the
// sequences a frame may hold (cursor moves, clear, colours) and records as a
// fault anything else: a control byte, an unknown sequence, a write past the
// last column or row. Applying a frame and reading the cells back tells
// whether the difference the writer sent really produces the screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/terminal_oracle.hpp"

namespace zev::test {

struct VtCell {
  char32_t ch = U' ';
  int fg = -1;  // ANSI colour 0-15, -1 the terminal's default
  int bg = -1;  // ANSI colour 0-7, -1 the default
  bool blink = false;
  bool touched = false;  // painted at least once since the last clear
  friend bool operator==(const VtCell&, const VtCell&) = default;
};

class VtModel {
 public:
  VtModel(int columns, int rows)
      : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}

  void apply(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte == 0x1b) {
        i = sequence(bytes, i);
      } else if (byte == '\r') {
        column_ = 1;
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

 private:
  void fault(std::string what) { faults_.push_back(std::move(what)); }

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
    if (privateMode) {
      if ((final != 'h' && final != 'l') || param(0, 0) != 25) fault("private mode");
    } else if (final == 'H') {
      moveTo(param(0, 1), param(1, 1));
    } else if (final == 'G') {
      moveTo(row_, param(0, 1));
    } else if (final == 'J' && param(0, 0) == 2) {
      for (VtCell& cell : cells_) cell = VtCell{};
      ++clears_;
    } else if (final == 'm') {
      for (const int p : params) sgr(p < 0 ? 0 : p);
    } else {
      fault(std::string("sequence ") + final);
    }
    return j + 1;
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
      blink_ = false;
    } else if (p >= 30 && p <= 37) {
      fg_ = p - 30;
    } else if (p >= 90 && p <= 97) {
      fg_ = p - 90 + 8;
    } else if (p >= 40 && p <= 47) {
      bg_ = p - 40;
    } else if (p == 5) {
      blink_ = true;
    } else if (p == 25) {
      blink_ = false;
    } else {
      fault("SGR " + std::to_string(p));
    }
  }

  std::size_t character(std::string_view bytes, std::size_t i) {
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
    VtCell& cell = cells_[static_cast<std::size_t>((row_ - 1) * columns_ + column_ - 1)];
    cell = VtCell{cp, fg_, bg_, blink_, true};
    if (column_ == columns_)
      pendingWrap_ = true;
    else
      ++column_;
  }

  int columns_, rows_;
  std::vector<VtCell> cells_;
  int row_ = 1, column_ = 1;
  bool pendingWrap_ = false;
  int fg_ = -1, bg_ = -1;
  bool blink_ = false;
  int clears_ = 0;
  std::vector<std::string> faults_;
};

}  // namespace zev::test
