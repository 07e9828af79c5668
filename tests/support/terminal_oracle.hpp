// What the tests expect a DOS text screen to look like on an ANSI terminal,
// written down once: the colour each PC attribute becomes, which screen row
// stands on which terminal row, and how the UTF-8 the terminal holds reads
// back as characters. Every test that reads a terminal (a model of one, a
// pty, tmux) compares against these, never against the writer's own rules.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/screen.hpp"

namespace zev::test {

// PC colours count blue, green, cyan, red; ANSI ones red, green, yellow,
// blue. 8-15 are the bright ones in both.
constexpr int ansiColourOf(int pcColour) {
  constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsiOfPc[pcColour & 7] + (pcColour >= 8 ? 8 : 0);
}
constexpr int ansiForeground(Attribute a) { return ansiColourOf(foregroundOf(a)); }
constexpr int ansiBackground(Attribute a) { return ansiColourOf(backgroundOf(a)); }

// The screen row shown on `terminalRow` of a terminal `terminalRows` high,
// 0 for none. On 25 rows and more they map one to one; on fewer the empty
// second screen row is left out, so terminal row 2 shows screen row 3.
constexpr int screenRowShownOn(int terminalRow, int terminalRows) {
  const int screenRow =
      terminalRows >= kScreenRows || terminalRow == 1 ? terminalRow : terminalRow + 1;
  return screenRow <= kScreenRows ? screenRow : 0;
}

// The terminal row that shows `screenRow`, 0 for none: the inverse of the
// above.
constexpr int terminalRowShowing(int screenRow, int terminalRows) {
  for (int row = 1; row <= terminalRows; ++row)
    if (screenRowShownOn(row, terminalRows) == screenRow) return row;
  return 0;
}

// Where the terminal's cursor stands for a screen cursor on `screenRow`: on
// the row that shows it; for the left-out row 2, on row 1 above it; past
// the terminal's last row, on that last row.
constexpr int cursorRowOn(int screenRow, int terminalRows) {
  if (const int row = terminalRowShowing(screenRow, terminalRows); row != 0) return row;
  return screenRow == 2 ? 1 : terminalRows;
}

// One character read from UTF-8 bytes.
struct Utf8Char {
  enum class Fault { None, StrayContinuation, Cut };
  char32_t cp = 0;
  std::size_t length = 0;  // bytes taken; a cut character takes what is left
  Fault fault = Fault::None;
};

// The character that starts at `at`. A stray continuation byte is read as
// itself, one byte long, so a reader that does not care can go on.
constexpr Utf8Char decodeUtf8(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  Utf8Char c{lead, 1, Utf8Char::Fault::None};
  if (lead >= 0xF0) {
    c = {static_cast<char32_t>(lead & 0x07), 4, Utf8Char::Fault::None};
  } else if (lead >= 0xE0) {
    c = {static_cast<char32_t>(lead & 0x0F), 3, Utf8Char::Fault::None};
  } else if (lead >= 0xC0) {
    c = {static_cast<char32_t>(lead & 0x1F), 2, Utf8Char::Fault::None};
  } else if (lead >= 0x80) {
    c.fault = Utf8Char::Fault::StrayContinuation;
    return c;
  }
  for (std::size_t k = 1; k < c.length; ++k) {
    if (at + k >= bytes.size()) {
      c.length = bytes.size() - at;
      c.fault = Utf8Char::Fault::Cut;
      return c;
    }
    c.cp = (c.cp << 6) | (static_cast<unsigned char>(bytes[at + k]) & 0x3F);
  }
  return c;
}

}  // namespace zev::test
