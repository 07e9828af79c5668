// Turns a Screen into the bytes that bring a terminal up to date with it. Pure:
// it keeps what it last sent (cells, cursor, attribute) and answers with the
// difference as one string, so the device can send a frame in one write and a
// test can read every byte without a terminal.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/screen.hpp"

namespace zev {

class TerminalWriter {
 public:
  struct Counters {
    std::uint64_t bytes = 0;   // everything handed out, frames and releases
    std::uint64_t cells = 0;   // cells painted
    std::uint64_t frames = 0;  // frames rendered
  };

  explicit TerminalWriter(bool utf8, int columns = kScreenColumns, int rows = kScreenRows);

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

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  const Counters& counters() const { return counters_; }

  // What release() sends.
  static constexpr const char kRelease[] = "\x1b[0m\x1b[?25h";
  // What a crash handler writes, so a constant: a crash may come halfway
  // through a frame, so CAN first ends any sequence left unfinished.
  static constexpr const char kEmergencyReset[] = "\x18\x1b[0m\x1b[?25h";

 private:
  void moveTo(std::string& out, int row, int column);
  // Reaches `column` by sending again the few cells before it, when that is
  // shorter than a move; false when a move is needed.
  bool bridgeGap(std::string& out, int screenRow, int row, int column);
  void setAttribute(std::string& out, Attribute attribute);

  bool utf8_;
  int columns_;
  int rows_;
  bool cleared_ = false;  // false: the next frame starts by clearing
  // What each screen cell looks like on the terminal; kUnknown when it was
  // never painted since the last clear.
  static constexpr std::uint32_t kUnknown = 0xFFFFFFFF;
  std::array<std::uint32_t, kScreenColumns * kScreenRows> shown_{};
  bool cursorKnown_ = false;
  int cursorRow_ = 1, cursorColumn_ = 1;
  bool attributeKnown_ = false;
  Attribute attribute_ = 7;
  Counters counters_;
};

}  // namespace zev
