// Turns a Screen into the bytes that bring a terminal up to date with it. Pure:
// it keeps what the terminal shows (how each cell looks, the cursor, the
// colours in force) and answers with the difference as one string, so the
// device can send a frame in one write and a test can read every byte
// without a terminal. What it may send beyond cursor addressing and colours
// (erasing, scrolling, repeating) is the terminal's capabilities' say.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/cp437.hpp"
#include "platform/screen.hpp"
#include "platform/terminal_caps.hpp"

namespace zev {

class TerminalWriter {
 public:
  struct Counters {
    std::uint64_t bytes = 0;   // everything handed out, frames and releases
    std::uint64_t cells = 0;   // cells painted, erased ones not counted
    std::uint64_t frames = 0;  // frames rendered
    std::uint64_t scrolls = 0;  // times the window was scrolled on the terminal
  };

  TerminalWriter(const TerminalCaps& caps, const cp437::GlyphSet& glyphs,
                 int columns = kScreenColumns, int rows = kScreenRows);

  // The terminal's size changed: the next frame clears it and paints all.
  void resize(int columns, int rows);
  // The terminal shows something unknown (after a suspend, for instance): the
  // next frame clears it and paints all.
  void invalidate();

  // The bytes that turn what the terminal shows into `screen`, ending with the
  // cursor placed at the screen's cursor.
  std::string frame(const Screen& screen);

  // The bytes that hand the terminal back: default colours, cursor shown. The
  // cursor stays where the last frame put it.
  std::string release();

  // The terminal row that shows a screen row, 0 when it is not shown. Below
  // 25 rows, screen row 2 (always empty under the frame) is left out.
  int terminalRowOf(int screenRow) const;

  // Whether the line between writer and terminal turns each line feed into
  // CR LF (a terminal's ONLCR): unknown, the writer sends both itself.
  void setLineFeedReturns(bool returns) { lineFeedReturns_ = returns; }

  const Counters& counters() const { return counters_; }
  const TerminalCaps& caps() const { return caps_; }

  // What release() sends.
  static constexpr const char kRelease[] = "\x1b[0m\x1b[?25h";
  // What a crash handler writes, so a constant: a crash may come halfway
  // through a frame, so CAN first ends any sequence left unfinished, and a
  // scroll region the frame had set is taken back (the cursor saved and
  // restored around it, since resetting the region homes the cursor).
  static constexpr const char kEmergencyReset[] = "\x18\x1b[0m\x1b" "7\x1b[r\x1b" "8\x1b[?25h";

 private:
  // The colours and modes in force on the terminal, as sent.
  struct Pen {
    int fg = -1;  // ANSI colour (0-15 with sixteen colours), -1 the default
    int bg = -1;
    bool bold = false;
    bool blink = false;
    friend bool operator==(const Pen&, const Pen&) = default;
  };
  // How a cell looks on the terminal: its glyph's bytes and, unless it is a
  // blank, its pen; a blank shows only its background.
  using Look = std::uint64_t;
  static constexpr Look kUnknown = ~Look{0};

  Pen penOf(Attribute attribute) const;
  Look lookOf(const Cell& cell) const;
  Look blankLook(int background) const;
  static bool isBlank(Look look);
  bool penShows(Look look) const;
  bool canErase() const;

  void clearAll(std::string& out, const Screen& screen);
  void scrollIfWorth(std::string& out, const Screen& screen);
  void paintRow(std::string& out, const Screen& screen, int screenRow, int row);
  // Brings the cursor to `column` of `row`: a move, or on the same row the
  // cells between sent again when that is shorter.
  void reach(std::string& out, const Screen& screen, int screenRow, int row, int column);
  void moveTo(std::string& out, int row, int column);
  std::string horizontal(int from, int to) const;
  void setPen(std::string& out, const Pen& pen);
  void penFor(std::string& out, const Cell& cell);
  void advance(int columns);

  Look& shown(int screenRow, int column) {
    return shown_[static_cast<std::size_t>((screenRow - 1) * kScreenColumns + column - 1)];
  }

  TerminalCaps caps_;
  cp437::GlyphSet glyphs_;
  int columns_;
  int rows_;
  bool lineFeedReturns_ = false;
  bool cleared_ = false;  // false: the next frame starts by clearing
  std::array<Look, kScreenColumns * kScreenRows> shown_{};
  bool cursorKnown_ = false;
  int cursorRow_ = 1, cursorColumn_ = 1;
  bool penKnown_ = false;
  Pen pen_;
  Counters counters_;
};

}  // namespace zev
