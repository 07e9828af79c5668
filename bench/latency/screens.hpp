// What the benchmark expects to see on its terminal: the screens the
// dialogues show, cell by cell as a user sees them, and whether the terminal
// model shows one. The model is the tests' own, run tolerant, as an
// xterm-256color takes any program's output.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/screen.hpp"
#include "tests/terminal/vt_model.hpp"

namespace zev::latency {

constexpr int kColumns = zev::kScreenColumns;
constexpr int kRows = zev::kScreenRows;

using Clock = std::chrono::steady_clock;

double microsSince(Clock::time_point from, Clock::time_point to);

// What the user sees of a cell, in the colours xterm shows: the default
// colours as 7 on 0, and bold brightening 0-7. A blank shows only its
// background: the runs time builds from before a blank's blink was sent
// exactly, so its blink is not asked for here.
struct Look {
  char32_t ch = U' ';
  std::uint8_t fg = 7;  // ANSI 0-15
  std::uint8_t bg = 0;  // ANSI 0-15
  bool blink = false;
};

bool looksSame(const Look& a, const Look& b);
Look lookOf(const zev::Cell& cell);

struct Expected {
  std::array<Look, kColumns * kRows> cells{};
  int cursorRow = 1;
  int cursorColumn = 1;
};

Expected expectedOf(const zev::Screen& screen);
bool sameScreen(const Expected& a, const Expected& b);

// An xterm-256color of the benchmark's size, as the model has it.
zev::test::VtModel xtermModel();
// Whether the model shows `e`. At the end a program may put the cursor
// anywhere (curses sends it to the last row as it ends), so there only the
// cells count.
bool shows(const zev::test::VtModel& vt, const Expected& e, bool cursorToo);
// The first row that differs, for a report of a run that never got there.
std::string difference(const zev::test::VtModel& vt, const Expected& e);

}  // namespace zev::latency
