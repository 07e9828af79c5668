// Runs zevbatch, zevconf and an ncurses program drawing the same screens on a
// pseudo-terminal (TERM=xterm-256color, 80x25, C.UTF-8) and prints, as p50
// and p90 over many runs and as the ratio to ncurses: the time from fork to
// the first whole screen, from a key to its whole answer on the screen (a
// yes/no answer, a typed character), the CPU time and the peak memory of a
// scripted run; then the time a long paste into the batch-file name takes.
//
//   build-release/terminal_latency [options] [DIR...]
//
// Each DIR holds a zevbatch and a zevconf (default: the folder of this
// benchmark, or ZEV_BENCH_PROGRAMS, DIRs separated by ':'); the ncurses
// peer is ncurses_peer beside this benchmark. Beside it runs floor_peer,
// which sends key for key the bytes our writer sends and does nothing else:
// its figures are what any program pays on this machine to start, wait for
// a key and have its bytes carried (the pty round trip alone is most of a
// key's time), so a ratio to ncurses below the floor's cannot be had here.
// Every program of every DIR and the peers run each script in one shuffled
// order per round, so that a change in the machine's load during the run
// falls on all of them alike.
//
// The screens are recorded first by running the dialogues in this process
// on a scripted device; the peer gets them as a file of frames. A key's time
// ends when the bytes read from the terminal, fed to a small terminal model,
// show exactly the recorded screen and cursor: the clock is read as read()
// returns, and the model's work comes after it. The benchmark waits in
// poll(), never spins, pins nothing, and sends a key only after the screen
// before it is whole and the terminal has been quiet for a moment, as a
// person types. The programs are forked by pty_spawner, a small process of
// its own, since a child's ru_maxrss starts at its forker's size.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "batch/creator.hpp"
#include "config/configurator.hpp"
#include "platform/console_device.hpp"
#include "platform/cp437.hpp"
#include "platform/dos_files.hpp"
#include "platform/screen.hpp"
#include "platform/terminal_caps.hpp"
#include "platform/terminal_writer.hpp"
#include "platform/unix/terminfo.hpp"

namespace {

constexpr int kColumns = zev::kScreenColumns;
constexpr int kRows = zev::kScreenRows;
constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};

using Clock = std::chrono::steady_clock;

double microsSince(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::micro>(to - from).count();
}

// ---------------------------------------------------------------------------
// What the user sees of a cell: a blank shows only its background.

struct Look {
  char32_t ch = U' ';
  std::uint8_t fg = 7;  // ANSI 0-15
  std::uint8_t bg = 0;  // ANSI 0-15
  bool blink = false;
};

bool looksSame(const Look& a, const Look& b) {
  if (a.ch != b.ch || a.bg != b.bg) return false;
  return a.ch == U' ' || (a.fg == b.fg && a.blink == b.blink);
}

Look lookOf(const zev::Cell& cell) {
  const int fg = zev::foregroundOf(cell.attr);
  Look look;
  look.ch = zev::cp437::toUnicode(cell.ch);
  look.fg = static_cast<std::uint8_t>(kAnsiOfPc[static_cast<std::size_t>(fg & 7)] + (fg >= 8 ? 8 : 0));
  look.bg = static_cast<std::uint8_t>(kAnsiOfPc[static_cast<std::size_t>(zev::backgroundOf(cell.attr))]);
  look.blink = zev::blinks(cell.attr);
  return look;
}

struct Expected {
  std::array<Look, kColumns * kRows> cells{};
  int cursorRow = 1;
  int cursorColumn = 1;
};

Expected expectedOf(const zev::Screen& screen) {
  Expected e;
  for (int row = 1; row <= kRows; ++row)
    for (int column = 1; column <= kColumns; ++column)
      e.cells[static_cast<std::size_t>((row - 1) * kColumns + column - 1)] =
          lookOf(screen.cellAt(column, row));
  e.cursorRow = screen.cursorRow();
  e.cursorColumn = screen.cursorColumn();
  return e;
}

bool sameScreen(const Expected& a, const Expected& b) {
  if (a.cursorRow != b.cursorRow || a.cursorColumn != b.cursorColumn) return false;
  for (std::size_t i = 0; i < a.cells.size(); ++i)
    if (!looksSame(a.cells[i], b.cells[i])) return false;
  return true;
}

// ---------------------------------------------------------------------------
// A terminal model, tolerant where the test model is strict: it takes what
// xterm-256color output from either side holds (ncurses's alternate screen,
// character-set switches, inserts and deletes, tabs) and ignores the
// sequences that change nothing a cell shows. Erases fill with the
// background in force (xterm has bce); bold makes colours 0-7 bright.

class Terminal {
 public:
  Terminal() { reset(); }

  void reset() {
    cells_.fill(Look{});
    row_ = column_ = 1;
    wrap_ = false;
    top_ = 1;
    bottom_ = kRows;
    fg_ = 7;
    bg_ = 0;
    bold_ = blink_ = false;
    state_ = State::Ground;
    utf8Left_ = 0;
    g0Graphics_ = g1Graphics_ = shifted_ = false;
    last_ = U' ';
    saved_ = Saved{};
  }

  void feed(const char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) byte(static_cast<unsigned char>(bytes[i]));
  }

  // At the end a program may put the cursor anywhere (curses sends it to the
  // last row as it ends), so there only the cells count.
  bool shows(const Expected& e, bool cursorToo) const {
    if (cursorToo && (row_ != e.cursorRow || column_ != e.cursorColumn)) return false;
    for (std::size_t i = 0; i < cells_.size(); ++i)
      if (!looksSame(cells_[i], e.cells[i])) return false;
    return true;
  }

  // The first row that differs, for a report of a run that never got there.
  std::string difference(const Expected& e) const {
    for (int row = 1; row <= kRows; ++row) {
      std::string ours, theirs;
      bool differs = false;
      for (int column = 1; column <= kColumns; ++column) {
        const std::size_t i = static_cast<std::size_t>((row - 1) * kColumns + column - 1);
        differs = differs || !looksSame(cells_[i], e.cells[i]);
        zev::cp437::appendUtf8(ours, cells_[i].ch);
        zev::cp437::appendUtf8(theirs, e.cells[i].ch);
      }
      if (differs)
        return "row " + std::to_string(row) + " shows \"" + ours + "\", wanted \"" + theirs + "\"";
    }
    return "cursor at " + std::to_string(row_) + ";" + std::to_string(column_) + ", wanted " +
           std::to_string(e.cursorRow) + ";" + std::to_string(e.cursorColumn);
  }

 private:
  enum class State { Ground, Escape, Designate, Csi, String, StringEscape };
  struct Saved {
    int row = 1, column = 1;
    std::uint8_t fg = 7, bg = 0;
    bool bold = false, blink = false;
  };

  Look& at(int row, int column) {
    return cells_[static_cast<std::size_t>((row - 1) * kColumns + column - 1)];
  }
  Look blank() const { return Look{U' ', fg_, bg_, false}; }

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
        else if (b == 0x1b) state_ = State::StringEscape;
        return;
      case State::StringEscape:
        state_ = b == '\\' ? State::Ground : State::String;
        return;
    }
  }

  void ground(unsigned char b) {
    if (utf8Left_ > 0) {
      if ((b & 0xC0) == 0x80) {
        code_ = code_ << 6 | (b & 0x3F);
        if (--utf8Left_ == 0) put(code_);
        return;
      }
      utf8Left_ = 0;
      put(U'\uFFFD');
    }
    if (b >= 0x80) {
      if (b >= 0xF0) { code_ = b & 0x07; utf8Left_ = 3; }
      else if (b >= 0xE0) { code_ = b & 0x0F; utf8Left_ = 2; }
      else if (b >= 0xC0) { code_ = b & 0x1F; utf8Left_ = 1; }
      else put(U'\uFFFD');
      return;
    }
    switch (b) {
      case 0x1b: state_ = State::Escape; return;
      case '\r': column_ = 1; wrap_ = false; return;
      case '\n': case 0x0b: case 0x0c: lineFeed(); return;
      case '\b': if (column_ > 1) --column_; wrap_ = false; return;
      case '\t': column_ = std::min(kColumns, (column_ - 1) / 8 * 8 + 9); wrap_ = false; return;
      case 0x0e: shifted_ = true; return;
      case 0x0f: shifted_ = false; return;
      default: break;
    }
    if (b < 0x20 || b == 0x7f) return;
    char32_t ch = b;
    if ((shifted_ ? g1Graphics_ : g0Graphics_) && b >= 0x5f && b <= 0x7e) ch = decGraphic(b);
    put(ch);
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

  void put(char32_t ch) {
    if (wrap_) {
      column_ = 1;
      lineFeed();
    }
    at(row_, column_) = Look{ch, fg_, bg_, blink_};
    if (bold_ && at(row_, column_).fg < 8) at(row_, column_).fg = static_cast<std::uint8_t>(fg_ + 8);
    last_ = ch;
    if (column_ == kColumns) wrap_ = true;
    else ++column_;
  }

  void lineFeed() {
    wrap_ = false;
    if (row_ == bottom_) scrollUp(top_, bottom_, 1);
    else if (row_ < kRows) ++row_;
  }

  void scrollUp(int top, int bottom, int n) {
    for (int k = 0; k < n; ++k) {
      for (int row = top; row < bottom; ++row)
        for (int column = 1; column <= kColumns; ++column) at(row, column) = at(row + 1, column);
      for (int column = 1; column <= kColumns; ++column) at(bottom, column) = blank();
    }
  }

  void scrollDown(int top, int bottom, int n) {
    for (int k = 0; k < n; ++k) {
      for (int row = bottom; row > top; --row)
        for (int column = 1; column <= kColumns; ++column) at(row, column) = at(row - 1, column);
      for (int column = 1; column <= kColumns; ++column) at(top, column) = blank();
    }
  }

  void escape(unsigned char b) {
    state_ = State::Ground;
    switch (b) {
      case '[':
        state_ = State::Csi;
        params_.clear();
        param_ = -1;
        private_ = 0;
        return;
      case ']': case 'P': case '_': case '^': state_ = State::String; return;
      case '(': case ')': case '*': case '+':
        designating_ = static_cast<char>(b);
        state_ = State::Designate;
        return;
      case '7': saved_ = Saved{row_, column_, fg_, bg_, bold_, blink_}; return;
      case '8':
        row_ = saved_.row; column_ = saved_.column; fg_ = saved_.fg; bg_ = saved_.bg;
        bold_ = saved_.bold; blink_ = saved_.blink; wrap_ = false;
        return;
      case 'D': lineFeed(); return;
      case 'E': column_ = 1; lineFeed(); return;
      case 'M':
        wrap_ = false;
        if (row_ == top_) scrollDown(top_, bottom_, 1);
        else if (row_ > 1) --row_;
        return;
      case 'c': reset(); return;
      default: return;  // '=', '>' and the like change no cell
    }
  }

  int param(std::size_t i, int otherwise) const {
    return i < params_.size() && params_[i] > 0 ? params_[i] : otherwise;
  }

  void csi(unsigned char b) {
    if (b >= '0' && b <= '9') {
      param_ = (param_ < 0 ? 0 : param_) * 10 + (b - '0');
      if (param_ > 100000) param_ = 100000;
      return;
    }
    if (b == ';' || b == ':') {
      params_.push_back(param_);
      param_ = -1;
      return;
    }
    if (b >= 0x3c && b <= 0x3f) {
      private_ = static_cast<char>(b);
      return;
    }
    if (b >= 0x20 && b <= 0x2f) return;  // intermediates: none of ours matter
    if (b < 0x40 || b > 0x7e) return;
    params_.push_back(param_);
    state_ = State::Ground;
    if (private_ != 0) return;  // modes and queries: nothing a cell shows
    const int n = param(0, 1);
    switch (b) {
      case 'A': row_ = std::max(row_ >= top_ ? top_ : 1, row_ - n); break;
      case 'B': case 'e': row_ = std::min(row_ <= bottom_ ? bottom_ : kRows, row_ + n); break;
      case 'C': case 'a': column_ = std::min(kColumns, column_ + n); break;
      case 'D': column_ = std::max(1, column_ - n); break;
      case 'E': row_ = std::min(kRows, row_ + n); column_ = 1; break;
      case 'F': row_ = std::max(1, row_ - n); column_ = 1; break;
      case 'G': case '`': column_ = std::clamp(n, 1, kColumns); break;
      case 'd': row_ = std::clamp(n, 1, kRows); break;
      case 'H': case 'f':
        row_ = std::clamp(param(0, 1), 1, kRows);
        column_ = std::clamp(param(1, 1), 1, kColumns);
        break;
      case 'J': eraseDisplay(params_[0] < 0 ? 0 : params_[0]); break;
      case 'K': eraseLine(params_[0] < 0 ? 0 : params_[0]); break;
      case 'X':
        for (int c = column_; c < column_ + n && c <= kColumns; ++c) at(row_, c) = blank();
        break;
      case '@':
        for (int c = kColumns; c >= column_; --c) at(row_, c) = c - n >= column_ ? at(row_, c - n) : blank();
        break;
      case 'P':
        for (int c = column_; c <= kColumns; ++c) at(row_, c) = c + n <= kColumns ? at(row_, c + n) : blank();
        break;
      case 'L': if (row_ >= top_ && row_ <= bottom_) scrollDown(row_, bottom_, n); column_ = 1; break;
      case 'M': if (row_ >= top_ && row_ <= bottom_) scrollUp(row_, bottom_, n); column_ = 1; break;
      case 'S': scrollUp(top_, bottom_, n); break;
      case 'T': scrollDown(top_, bottom_, n); break;
      case 'b': for (int k = 0; k < n && k < kColumns * kRows; ++k) put(last_); return;
      case 'r':
        top_ = std::clamp(param(0, 1), 1, kRows);
        bottom_ = std::clamp(param(1, kRows), 1, kRows);
        if (top_ >= bottom_) { top_ = 1; bottom_ = kRows; }
        row_ = column_ = 1;
        break;
      case 's': saved_.row = row_; saved_.column = column_; break;
      case 'u': row_ = saved_.row; column_ = saved_.column; break;
      case 'm': sgr(); break;
      default: break;
    }
    wrap_ = false;
  }

  void eraseDisplay(int how) {
    const int from = how == 0 ? (row_ - 1) * kColumns + column_ - 1 : 0;
    const int to = how == 1 ? (row_ - 1) * kColumns + column_ : kColumns * kRows;
    for (int i = from; i < to; ++i) cells_[static_cast<std::size_t>(i)] = blank();
  }

  void eraseLine(int how) {
    const int from = how == 0 ? column_ : 1;
    const int to = how == 1 ? column_ : kColumns;
    for (int c = from; c <= to; ++c) at(row_, c) = blank();
  }

  void sgr() {
    for (std::size_t i = 0; i < params_.size(); ++i) {
      const int p = params_[i] < 0 ? 0 : params_[i];
      if (p == 0) { fg_ = 7; bg_ = 0; bold_ = blink_ = false; }
      else if (p == 1) bold_ = true;
      else if (p == 22) bold_ = false;
      else if (p == 5) blink_ = true;
      else if (p == 25) blink_ = false;
      else if (p >= 30 && p <= 37) fg_ = static_cast<std::uint8_t>(p - 30);
      else if (p == 39) fg_ = 7;
      else if (p >= 40 && p <= 47) bg_ = static_cast<std::uint8_t>(p - 40);
      else if (p == 49) bg_ = 0;
      else if (p >= 90 && p <= 97) fg_ = static_cast<std::uint8_t>(p - 90 + 8);
      else if (p >= 100 && p <= 107) bg_ = static_cast<std::uint8_t>(p - 100 + 8);
      else if ((p == 38 || p == 48) && i + 2 < params_.size() && params_[i + 1] == 5) {
        const auto colour = static_cast<std::uint8_t>(std::clamp(params_[i + 2], 0, 255));
        (p == 38 ? fg_ : bg_) = colour;
        i += 2;
      }
    }
  }

  std::array<Look, kColumns * kRows> cells_{};
  int row_ = 1, column_ = 1;
  bool wrap_ = false;
  int top_ = 1, bottom_ = kRows;
  std::uint8_t fg_ = 7, bg_ = 0;
  bool bold_ = false, blink_ = false;
  State state_ = State::Ground;
  std::vector<int> params_;
  int param_ = -1;
  char private_ = 0;
  char designating_ = 0;
  char32_t code_ = 0;
  int utf8Left_ = 0;
  bool g0Graphics_ = false, g1Graphics_ = false, shifted_ = false;
  char32_t last_ = U' ';
  Saved saved_;
};

// ---------------------------------------------------------------------------
// The scripts.

enum class Kind { Answer, Typed, Enter, Other, Paste };

struct Step {
  std::string bytes;
  Kind kind;
};

enum class Program { Batch, Config };

struct Script {
  std::string name;
  Program program;
  std::vector<Step> steps;
};

void add(std::vector<Step>& steps, std::string_view keys, Kind kind) {
  for (const char c : keys) steps.push_back(Step{std::string(1, c), kind});
}

// The typical run up to the batch-file name: a hack scan to disk with archives
// of c:, the empty-report and archive-bit options.
std::vector<Step> typicalUpToName() {
  std::vector<Step> s;
  add(s, "x ", Kind::Other);
  add(s, "yyny", Kind::Answer);
  add(s, "c:", Kind::Typed);
  add(s, "\r", Kind::Enter);
  add(s, "n", Kind::Answer);
  add(s, "x", Kind::Other);
  add(s, "nnny", Kind::Answer);
  add(s, " ", Kind::Other);
  add(s, "ynnny", Kind::Answer);
  return s;
}

Script typical() {
  Script s{"typical zevbatch run", Program::Batch, typicalUpToName()};
  add(s.steps, "night", Kind::Typed);
  add(s.steps, "\r", Kind::Enter);
  add(s.steps, " ", Kind::Other);
  add(s.steps, "n", Kind::Answer);
  return s;
}

Script declined() {
  Script s{"zevbatch declined at the first question", Program::Batch, {}};
  add(s.steps, "x ", Kind::Other);
  add(s.steps, "n", Kind::Answer);
  return s;
}

Script allEnter() {
  Script s{"zevconf, Enter everywhere, empty folder", Program::Config, {}};
  add(s.steps, "y", Kind::Answer);
  add(s.steps, "\r\r\r\r\r\r", Kind::Enter);
  add(s.steps, "yy", Kind::Answer);
  add(s.steps, "\r\r\r", Kind::Enter);
  add(s.steps, "n", Kind::Answer);
  return s;
}

// A paste into the batch-file name, Enter at its end: the entry keeps what
// it holds, the name is cut to 8 characters, and the next question comes
// only once every pasted key has been taken.
Script paste(std::size_t characters, const std::string& name) {
  Script s{name, Program::Batch, typicalUpToName()};
  std::string text;
  text.reserve(characters + 1);
  for (std::size_t i = 0; i < characters; ++i) text.push_back(static_cast<char>('a' + i % 26));
  text.push_back('\r');
  s.steps.push_back(Step{std::move(text), Kind::Paste});
  add(s.steps, " ", Kind::Other);
  add(s.steps, "n", Kind::Answer);
  return s;
}

// ---------------------------------------------------------------------------
// Recording: the dialogue runs here on a scripted device. Each present() is
// one frame; the screen the program shows when it waits after a step is the
// last frame before the step's keys are all read and the next one is asked
// for, and the peer's file gets every frame as the cells it changes.

void putLe32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

class PeerFrames {
 public:
  explicit PeerFrames(std::FILE* out) : out_(out) { std::fputs("ZEVPEER1", out_); }

  void frame(std::uint32_t keysRead, const zev::Screen& screen) {
    const bool same = have_ && (screen == previous_ || unchangedLook(screen));
    if (same && pending_.key + pending_.repeats + 1 == keysRead) {
      ++pending_.repeats;
      return;
    }
    flush();
    pending_ = Pending{keysRead, 0, screen.cursorRow(), screen.cursorColumn(), {}};
    const zev::Screen blankScreen;
    const zev::Screen& before = have_ ? previous_ : blankScreen;
    for (int row = 1; row <= kRows; ++row)
      for (int column = 1; column <= kColumns; ++column) {
        const zev::Cell& now = screen.cellAt(column, row);
        if (now == before.cellAt(column, row)) continue;
        const Look look = lookOf(now);
        const int pair = look.fg == 7 && look.bg == 0 ? 0 : 1 + look.bg * 16 + look.fg;
        std::string& c = pending_.cells;
        c.push_back(static_cast<char>(row));
        c.push_back(static_cast<char>(column));
        c.push_back(static_cast<char>(pair));
        c.push_back(look.blink ? 1 : 0);
        putLe32(c, static_cast<std::uint32_t>(look.ch));
      }
    previous_ = screen;
    have_ = true;
  }

  void close() {
    flush();
    std::fclose(out_);
  }

 private:
  struct Pending {
    std::uint32_t key = 0;
    std::uint32_t repeats = 0;
    int row = 1, column = 1;
    std::string cells;
  };

  bool unchangedLook(const zev::Screen& screen) const {
    if (screen.cursorRow() != previous_.cursorRow() ||
        screen.cursorColumn() != previous_.cursorColumn())
      return false;
    for (int row = 1; row <= kRows; ++row)
      for (int column = 1; column <= kColumns; ++column)
        if (!(screen.cellAt(column, row) == previous_.cellAt(column, row))) return false;
    return true;
  }

  void flush() {
    if (!started_) {
      started_ = true;
      return;
    }
    std::string head;
    putLe32(head, pending_.key);
    putLe32(head, pending_.repeats);
    head.push_back(static_cast<char>(pending_.row));
    head.push_back(static_cast<char>(pending_.column));
    const std::size_t cells = pending_.cells.size() / 8;
    head.push_back(static_cast<char>(cells & 0xFF));
    head.push_back(static_cast<char>(cells >> 8));
    std::fwrite(head.data(), 1, head.size(), out_);
    std::fwrite(pending_.cells.data(), 1, pending_.cells.size(), out_);
  }

  std::FILE* out_;
  zev::Screen previous_;
  bool have_ = false;
  bool started_ = false;
  Pending pending_;
};

// The floor peer's file: for each frame the bytes our terminal writer sends
// for it on this benchmark's terminal, where a line feed goes as CR LF.
class FloorFrames {
 public:
  explicit FloorFrames(std::FILE* out)
      : out_(out),
        writer_(zev::decideCaps("xterm-256color", zev::readTerminfo("xterm-256color"), false),
                zev::cp437::GlyphSet::utf8()) {
    std::fputs("ZEVFLOR1", out_);
    writer_.setLineFeedReturns(true);
  }

  void frame(std::uint32_t keysRead, const zev::Screen& screen) {
    const std::string bytes = writer_.frame(screen);
    if (started_ && keysRead == pending_.key && pending_.repeats == 0) {
      pending_.bytes += bytes;  // one more frame for the same key
      return;
    }
    if (started_ && bytes.empty() && keysRead == pending_.key + pending_.repeats + 1) {
      ++pending_.repeats;
      return;
    }
    flush();
    pending_ = Pending{keysRead, 0, bytes};
    started_ = true;
  }

  void close() {
    flush();
    std::fclose(out_);
  }

 private:
  struct Pending {
    std::uint32_t key = 0;
    std::uint32_t repeats = 0;
    std::string bytes;
  };

  void flush() {
    if (!started_) return;
    std::string head;
    putLe32(head, pending_.key);
    putLe32(head, pending_.repeats);
    putLe32(head, static_cast<std::uint32_t>(pending_.bytes.size()));
    std::fwrite(head.data(), 1, head.size(), out_);
    std::fwrite(pending_.bytes.data(), 1, pending_.bytes.size(), out_);
  }

  std::FILE* out_;
  zev::TerminalWriter writer_;
  bool started_ = false;
  Pending pending_;
};

class RecordingDevice : public zev::ConsoleDevice {
 public:
  RecordingDevice(const Script& script, PeerFrames& peer, FloorFrames& floor)
      : peer_(peer), floor_(floor) {
    std::uint32_t total = 0;
    boundaries_.push_back(0);
    for (const Step& step : script.steps) {
      for (const char c : step.bytes) keys_.push_back(static_cast<std::uint8_t>(c));
      total += static_cast<std::uint32_t>(step.bytes.size());
      boundaries_.push_back(total);
    }
    waits_.resize(boundaries_.size());
  }

  void present(const zev::Screen& screen) override {
    while (next_ + 1 < boundaries_.size() && boundaries_[next_] < given_) ++next_;
    waits_[next_] = screen;
    peer_.frame(given_, screen);
    floor_.frame(given_, screen);
  }
  zev::Key waitForKey() override {
    if (keys_.empty()) return zev::Key::ctrlBreak();
    given_ = std::max(given_, read_ + 1);
    return zev::Key::character(keys_.front());
  }
  zev::Key readKey() override {
    if (keys_.empty()) return zev::Key::ctrlBreak();
    const std::uint8_t c = keys_.front();
    keys_.pop_front();
    ++read_;
    given_ = std::max(given_, read_);
    return zev::Key::character(c);
  }
  void dropTypeAhead() override { keys_.clear(); }

  // The screen at each wait: [0] before the first key, [i] once step i is
  // typed. The program shows there the last frame it presented before it
  // asked for a key it has not been given; a key it only looks at (the end
  // of a pause, left for whoever reads next) counts as given.
  std::vector<std::optional<zev::Screen>> waits() const {
    std::vector<std::optional<zev::Screen>> w = waits_;
    for (std::size_t i = 1; i < w.size(); ++i)
      if (!w[i]) w[i] = w[i - 1];
    return w;
  }

 private:
  PeerFrames& peer_;
  FloorFrames& floor_;
  std::deque<std::uint8_t> keys_;
  std::vector<std::uint32_t> boundaries_;
  std::vector<std::optional<zev::Screen>> waits_;
  std::size_t next_ = 0;
  std::uint32_t read_ = 0;   // keys taken
  std::uint32_t given_ = 0;  // keys the program has asked for
};

struct Recorded {
  const Script* script = nullptr;
  std::string peerFile;
  std::string floorFile;
  std::vector<Expected> waits;   // [0] the first frame, [i] after step i
  std::vector<bool> changes;     // [i]: step i changes the screen (i from 1)
};

std::optional<Recorded> record(const Script& script, const std::string& folder, int index) {
  Recorded r;
  r.script = &script;
  r.peerFile = folder + "/frames-" + std::to_string(index);
  const std::string work = folder + "/record-" + std::to_string(index);
  std::filesystem::create_directory(work);
  r.floorFile = folder + "/floor-" + std::to_string(index);
  std::FILE* out = std::fopen(r.peerFile.c_str(), "wb");
  std::FILE* floorOut = std::fopen(r.floorFile.c_str(), "wb");
  if (out == nullptr || floorOut == nullptr) return std::nullopt;
  PeerFrames peer(out);
  FloorFrames floor(floorOut);
  RecordingDevice device(script, peer, floor);
  const zev::dos::FileSystem files(work);
  const int status = script.program == Program::Batch ? zev::batch::runCreator(device, files)
                                                      : zev::config::runConfigurator(device, files);
  peer.close();
  floor.close();
  std::filesystem::remove_all(work);
  if (status != 0) {
    std::fprintf(stderr, "terminal_latency: %s ends with status %d when recorded\n",
                 script.name.c_str(), status);
    return std::nullopt;
  }
  const auto waits = device.waits();
  for (std::size_t i = 0; i < waits.size(); ++i) {
    if (!waits[i]) {
      std::fprintf(stderr, "terminal_latency: %s shows no screen after step %zu\n",
                   script.name.c_str(), i);
      return std::nullopt;
    }
    r.waits.push_back(expectedOf(*waits[i]));
    r.changes.push_back(i > 0 && !sameScreen(r.waits[i - 1], r.waits[i]));
  }
  return r;
}

// ---------------------------------------------------------------------------
// One run on a pseudo-terminal.

struct Variant {
  std::string label;
  std::string batch;
  std::string config;
  std::string peer;  // set for the ncurses peer and the floor
  bool floor = false;  // the peer reads the floor's file
};

struct RunResult {
  bool ok = false;
  std::string error;
  double startUs = 0;
  std::vector<double> answerUs, typedUs, enterUs;
  double pasteUs = 0;
  double cpuUs = 0;
  double maxRssKiB = 0;
  std::string maps;
};

struct Options {
  int samples = 60;
  int warmup = 2;
  int pasteSamples = 3;
  int gapMs = 5;
  double keyTimeoutS = 10;
  double pasteTimeoutS = 240;
  unsigned seed = 0;
  bool seedGiven = false;
  bool paste = true;
  bool verbose = false;
  bool maps = false;
};

// Where a program's resident memory lies while it waits at its first
// screen, by mapping (a shared library's pages count in full where the
// program touched them). Only Linux has /proc/PID/smaps; elsewhere empty.
std::string residentByMapping(pid_t pid) {
#ifdef __linux__
  std::FILE* in = std::fopen(("/proc/" + std::to_string(pid) + "/smaps").c_str(), "r");
  if (in == nullptr) return {};
  std::vector<std::pair<std::string, long>> sizes;
  std::string current = "[anon]";
  char line[4096];
  long total = 0;
  while (std::fgets(line, sizeof line, in) != nullptr) {
    long kib = 0;
    if (std::sscanf(line, "Rss: %ld kB", &kib) == 1) {
      total += kib;
      auto it = std::find_if(sizes.begin(), sizes.end(), [&](const auto& e) { return e.first == current; });
      if (it == sizes.end()) sizes.emplace_back(current, kib);
      else it->second += kib;
      continue;
    }
    // A mapping's head: "start-end perms offset dev inode [path]".
    unsigned long from = 0, to = 0;
    char perms[8];
    int pathAt = 0;
    if (std::sscanf(line, "%lx-%lx %7s %*s %*s %*s %n", &from, &to, perms, &pathAt) >= 3 && pathAt > 0) {
      std::string path = line + pathAt;
      while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.pop_back();
      current = path.empty() ? "[anon]" : path;
    }
  }
  std::fclose(in);
  std::sort(sizes.begin(), sizes.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string out = "    resident at the first screen: " + std::to_string(total) + " KiB\n";
  for (std::size_t i = 0; i < sizes.size() && i < 10; ++i) {
    if (sizes[i].second == 0) break;
    char row[600];
    std::snprintf(row, sizeof row, "    %6ld KiB  %s\n", sizes[i].second, sizes[i].first.c_str());
    out += row;
  }
  return out;
#else
  (void)pid;
  return {};
#endif
}

// The far end of the spawner's socket: requests go out, pids, start times
// and end reports come back.
class Spawner {
 public:
  bool start(const std::string& path) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      ::close(fds[0]);
      ::fcntl(fds[1], F_SETFD, 0);
      const std::string fd = std::to_string(fds[1]);
      ::execl(path.c_str(), path.c_str(), fd.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    socket_ = fds[0];
    pid_ = pid;
    return true;
  }

  ~Spawner() {
    if (socket_ >= 0) ::close(socket_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

  int socket() const { return socket_; }

  // Starts `args` with `env` on the terminal `slave` in `folder`; gives the
  // pid and when the fork was.
  bool spawn(const std::string& slave, const std::string& folder, const std::vector<std::string>& args,
             const std::vector<std::string>& env, pid_t& pid, Clock::time_point& forked) {
    std::string request;
    const auto put = [&request](const std::string& f) {
      request += f;
      request.push_back('\0');
    };
    put(slave);
    put(folder);
    put(std::to_string(args.size()));
    for (const std::string& a : args) put(a);
    put(std::to_string(env.size()));
    for (const std::string& e : env) put(e);
    const auto length = static_cast<std::uint32_t>(request.size());
    request.insert(0, reinterpret_cast<const char*>(&length), sizeof length);
    if (!writeAll(request.data(), request.size())) return false;
    std::int64_t started[2];
    if (!readAll(reinterpret_cast<char*>(started), sizeof started) || started[0] <= 0) return false;
    pid = static_cast<pid_t>(started[0]);
    forked = Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(started[1])));
    return true;
  }

  struct Ended {
    int status = 0;
    double cpuUs = 0;
    double maxRssKiB = 0;
  };

  // Blocks until the last program started has ended.
  bool ended(Ended& e) {
    std::int64_t report[4];
    if (!readAll(reinterpret_cast<char*>(report), sizeof report)) return false;
    e.status = static_cast<int>(report[0]);
    e.cpuUs = static_cast<double>(report[1] + report[2]);
    e.maxRssKiB = static_cast<double>(report[3]);
    return true;
  }

 private:
  bool readAll(char* into, std::size_t n) {
    while (n > 0) {
      const ssize_t got = ::read(socket_, into, n);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      into += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }
  bool writeAll(const char* from, std::size_t n) {
    while (n > 0) {
      const ssize_t put = ::write(socket_, from, n);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      from += put;
      n -= static_cast<std::size_t>(put);
    }
    return true;
  }

  int socket_ = -1;
  pid_t pid_ = -1;
};

class PtyRun {
 public:
  PtyRun(Spawner& spawner, const Variant& variant, const Recorded& rec, const std::string& folder,
         const Options& options)
      : spawner_(spawner), variant_(variant), rec_(rec), folder_(folder), options_(options) {}

  RunResult go() {
    RunResult result;
    if (!spawn(result)) return finish(result);
    if (!waitFor(rec_.waits[0], started_ + seconds(options_.keyTimeoutS), result, "the first frame"))
      return finish(result);
    result.startUs = microsSince(started_, done_);
    if (options_.maps) result.maps = residentByMapping(pid_);
    const auto& steps = rec_.script->steps;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      quiet(options_.gapMs);
      const Step& step = steps[i];
      last_ = i + 1 == steps.size();
      const Clock::time_point sent = Clock::now();
      pending_ = step.bytes;
      const double timeout = step.kind == Kind::Paste ? options_.pasteTimeoutS : options_.keyTimeoutS;
      if (!rec_.changes[i + 1]) {
        // Nothing on the screen tells that the key was taken: it is sent and
        // left to the program, unmeasured.
        if (!waitFor(std::nullopt, sent + seconds(timeout), result, "the quiet after a key"))
          return finish(result);
        continue;
      }
      const std::string what = "the screen after step " + std::to_string(i + 1);
      if (!waitFor(rec_.waits[i + 1], sent + seconds(timeout), result, what.c_str()))
        return finish(result);
      const double us = microsSince(sent, done_);
      switch (step.kind) {
        case Kind::Answer: result.answerUs.push_back(us); break;
        case Kind::Typed: result.typedUs.push_back(us); break;
        case Kind::Enter: result.enterUs.push_back(us); break;
        case Kind::Paste: result.pasteUs = us; break;
        case Kind::Other: break;
      }
    }
    result.ok = true;
    return finish(result);
  }

 private:
  static Clock::duration seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
  }

  bool spawn(RunResult& result) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      result.error = "no pseudo-terminal";
      return false;
    }
    const char* slaveName = ::ptsname(master_);
    if (slaveName == nullptr) {
      result.error = "no pseudo-terminal name";
      return false;
    }
    const std::string slave = slaveName;
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Held open here so that the terminal outlives the program's exit until
    // every byte has been read.
    slave_ = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
      result.error = "cannot open " + slave;
      return false;
    }
    const winsize size{static_cast<unsigned short>(kRows), static_cast<unsigned short>(kColumns), 0, 0};
    ::ioctl(slave_, TIOCSWINSZ, &size);

    work_ = folder_ + "/run";
    std::error_code ignored;
    std::filesystem::remove_all(work_, ignored);
    std::filesystem::create_directory(work_);
    const std::string& path = !variant_.peer.empty() ? variant_.peer
                              : rec_.script->program == Program::Batch ? variant_.batch
                                                                       : variant_.config;
    std::vector<std::string> args{path};
    if (!variant_.peer.empty()) args.push_back(variant_.floor ? rec_.floorFile : rec_.peerFile);
    const std::vector<std::string> env{"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                       "PATH=/usr/bin:/bin", "HOME=" + work_};
    if (!spawner_.spawn(slave, work_, args, env, pid_, started_)) {
      result.error = "the spawner failed";
      return false;
    }
    return true;
  }

  // Reads what is there and feeds the model. `at` is when the last read
  // returned.
  void readSome(Clock::time_point& at) {
    for (;;) {
      const ssize_t n = ::read(master_, buffer_.data(), buffer_.size());
      if (n > 0) {
        at = Clock::now();
        terminal_.feed(buffer_.data(), static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return;
    }
  }

  void writeSome() {
    while (written_ < pending_.size()) {
      const ssize_t n = ::write(master_, pending_.data() + written_, pending_.size() - written_);
      if (n > 0) {
        written_ += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return;
    }
  }

  bool takeEnd() {
    if (ended_) return true;
    if (!spawner_.ended(end_)) return false;
    ended_ = true;
    return true;
  }

  // Sends what is pending and waits until the model shows `screen` (or,
  // without one, until everything is sent and the terminal is quiet).
  bool waitFor(const std::optional<Expected>& screen, Clock::time_point deadline,
               RunResult& result, const char* what) {
    written_ = 0;
    writeSome();
    for (;;) {
      const bool allSent = written_ >= pending_.size();
      if (allSent && screen && terminal_.shows(*screen, !last_)) {
        pending_.clear();
        return true;
      }
      if (ended_) {
        result.error = std::string("the program ended before ") + what;
        if (screen) result.error += ": " + terminal_.difference(*screen);
        return false;
      }
      const auto now = Clock::now();
      if (now >= deadline) break;
      pollfd p[2] = {{master_, static_cast<short>(POLLIN | (allSent ? 0 : POLLOUT)), 0},
                     {spawner_.socket(), POLLIN, 0}};
      int wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
      if (!screen && allSent) wait = std::min(wait, options_.gapMs);
      const int ready = ::poll(p, 2, wait);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0 && !screen && allSent) {
        pending_.clear();
        return true;
      }
      if (ready > 0 && (p[0].revents & POLLOUT)) writeSome();
      if (ready > 0 && (p[0].revents & POLLIN)) readSome(done_);
      if (ready > 0 && (p[1].revents & (POLLIN | POLLHUP))) {
        // Ended: what it wrote last is all in the terminal already.
        if (!takeEnd()) {
          result.error = "the spawner is gone";
          return false;
        }
        readSome(done_);
      }
    }
    result.error = std::string(what) + " did not come in the time allowed";
    if (screen) result.error += ": " + terminal_.difference(*screen);
    return false;
  }

  // Waits until nothing has come for `ms` milliseconds.
  void quiet(int ms) {
    Clock::time_point at;
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      const int ready = ::poll(&p, 1, ms);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return;
      readSome(at);
    }
  }

  // Waits for the end (killing a program that does not come to it) and
  // takes its status, CPU time and peak memory.
  RunResult& finish(RunResult& result) {
    if (pid_ > 0 && !ended_) {
      const auto deadline = Clock::now() + seconds(options_.keyTimeoutS);
      while (!ended_ && Clock::now() < deadline) {
        pollfd p[2] = {{master_, POLLIN, 0}, {spawner_.socket(), POLLIN, 0}};
        if (::poll(p, 2, 100) <= 0) continue;
        if (p[0].revents & POLLIN) readSome(done_);
        if (p[1].revents & (POLLIN | POLLHUP)) takeEnd();
      }
      if (!ended_) {
        ::kill(pid_, SIGKILL);
        takeEnd();
        if (result.ok) {
          result.ok = false;
          result.error = "the program did not end";
        }
      }
    }
    if (result.ok && !(WIFEXITED(end_.status) && WEXITSTATUS(end_.status) == 0)) {
      result.ok = false;
      result.error = "the program ended with status " +
                     std::to_string(WIFEXITED(end_.status) ? WEXITSTATUS(end_.status)
                                                           : 128 + WTERMSIG(end_.status));
    }
    result.cpuUs = end_.cpuUs;
    result.maxRssKiB = end_.maxRssKiB;
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    std::error_code ignored;
    if (!work_.empty()) std::filesystem::remove_all(work_, ignored);
    return result;
  }

  Spawner& spawner_;
  const Variant& variant_;
  const Recorded& rec_;
  const std::string& folder_;
  const Options& options_;
  std::string work_;
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  Spawner::Ended end_;
  Clock::time_point started_, done_;
  Terminal terminal_;
  std::array<char, 65536> buffer_{};
  std::string pending_;
  std::size_t written_ = 0;
  bool last_ = false;
};

// ---------------------------------------------------------------------------
// Figures.

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
  return v[std::min(v.size() - 1, rank == 0 ? 0 : rank - 1)];
}

struct Samples {
  std::vector<double> start, answer, typed, enter, cpu, rss, paste;
  int failures = 0;
  std::string firstError;
  std::string maps;  // of the first run that had them
};

void collect(Samples& s, const RunResult& r) {
  if (!r.ok) {
    if (s.failures++ == 0) s.firstError = r.error;
    return;
  }
  if (s.maps.empty()) s.maps = r.maps;
  s.start.push_back(r.startUs);
  s.answer.insert(s.answer.end(), r.answerUs.begin(), r.answerUs.end());
  s.typed.insert(s.typed.end(), r.typedUs.begin(), r.typedUs.end());
  s.enter.insert(s.enter.end(), r.enterUs.begin(), r.enterUs.end());
  s.cpu.push_back(r.cpuUs);
  s.rss.push_back(r.maxRssKiB);
  s.paste.push_back(r.pasteUs);
}

struct Row {
  const char* name;
  std::vector<double> Samples::*field;
  double scale;  // to the printed unit
  const char* unit;
};

void printTable(const std::vector<Variant>& variants, const std::vector<Samples>& samples,
                const std::vector<Row>& rows) {
  std::printf("  %-24s", "");
  for (std::size_t i = 0; i < variants.size(); ++i)
    std::printf(" | %9s p50 %9s%s", variants[i].label.c_str(), "p90", i > 0 ? "   /peer" : "");
  std::printf("\n");
  for (const Row& row : rows) {
    bool any = false;
    for (const Samples& s : samples) any = any || !(s.*row.field).empty();
    if (!any) continue;
    std::printf("  %-24s", row.name);
    const double peer50 = percentile(samples[0].*row.field, 50);
    for (std::size_t i = 0; i < variants.size(); ++i) {
      const auto& v = samples[i].*row.field;
      const double p50 = percentile(v, 50);
      std::printf(" | %9.3f %-3s %9.3f", p50 * row.scale, row.unit, percentile(v, 90) * row.scale);
      if (i > 0) std::printf(" %6.2fx", peer50 > 0 ? p50 / peer50 : 0.0);
    }
    std::printf("\n");
  }
  for (std::size_t i = 0; i < variants.size(); ++i)
    if (samples[i].failures > 0)
      std::printf("  %s: %d failed runs, the first: %s\n", variants[i].label.c_str(),
                  samples[i].failures, samples[i].firstError.c_str());
}

void usage() {
  std::fprintf(stderr,
               "usage: terminal_latency [--samples N] [--warmup N] [--paste-samples N] [--no-paste]\n"
               "                        [--gap MS] [--paste-timeout S] [--seed N] [--peer PATH]\n"
               "                        [--maps] [--verbose]\n"
               "                        [DIR...]\n"
               "Each DIR holds zevbatch and zevconf (default: ZEV_BENCH_PROGRAMS, DIRs separated\n"
               "by ':', or this benchmark's own folder).\n");
}

bool isExecutable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  Options options;
  std::string peer;
  std::vector<std::string> dirs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto number = [&](int& into) {
      if (i + 1 >= argc) return false;
      char* end = nullptr;
      const long v = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || v < 0 || v > 1000000) return false;
      into = static_cast<int>(v);
      return true;
    };
    int n = 0;
    if (a == "--samples" && number(n) && n > 0) options.samples = n;
    else if (a == "--warmup" && number(n)) options.warmup = n;
    else if (a == "--paste-samples" && number(n)) options.pasteSamples = n;
    else if (a == "--gap" && number(n) && n > 0) options.gapMs = n;
    else if (a == "--paste-timeout" && number(n) && n > 0) options.pasteTimeoutS = n;
    else if (a == "--seed" && number(n)) { options.seed = static_cast<unsigned>(n); options.seedGiven = true; }
    else if (a == "--no-paste") options.paste = false;
    else if (a == "--verbose") options.verbose = true;
    else if (a == "--maps") options.maps = true;
    else if (a == "--peer" && i + 1 < argc) peer = argv[++i];
    else if (!a.empty() && a[0] != '-') dirs.push_back(a);
    else {
      usage();
      return 2;
    }
  }
  const std::filesystem::path self = std::filesystem::absolute(argv[0]).parent_path();
  if (dirs.empty()) {
    if (const char* env = std::getenv("ZEV_BENCH_PROGRAMS"); env != nullptr && *env != '\0') {
      std::string list = env;
      for (std::size_t from = 0; from <= list.size();) {
        const std::size_t to = std::min(list.find(':', from), list.size());
        if (to > from) dirs.push_back(list.substr(from, to - from));
        from = to + 1;
      }
    } else {
      dirs.push_back(self.string());
    }
  }
  if (peer.empty()) peer = (self / "ncurses_peer").string();
  // Started first, while this process is small, though the spawner's own
  // size counts in no figure.
  Spawner spawner;
  if (!isExecutable((self / "pty_spawner").string()) || !spawner.start((self / "pty_spawner").string())) {
    std::fprintf(stderr, "terminal_latency: cannot start %s\n", (self / "pty_spawner").c_str());
    return 2;
  }
  if (!isExecutable(peer)) {
    std::fprintf(stderr, "terminal_latency: no ncurses peer at %s\n", peer.c_str());
    return 2;
  }
  std::vector<Variant> variants{{"ncurses", "", "", peer}};
  // The floor goes beside the peer where it was built; without it the
  // figures are the same, only the floor row is missing.
  if (const std::string floor = (self / "floor_peer").string(); isExecutable(floor))
    variants.push_back({"floor", "", "", floor, true});
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    Variant v{std::string(1, static_cast<char>('A' + i)), dirs[i] + "/zevbatch", dirs[i] + "/zevconf", ""};
    if (!isExecutable(v.batch) || !isExecutable(v.config)) {
      std::fprintf(stderr, "terminal_latency: no zevbatch and zevconf in %s\n", dirs[i].c_str());
      return 2;
    }
    variants.push_back(v);
  }
  if (!options.seedGiven) options.seed = std::random_device{}();

  std::error_code noTemp;
  std::string folderTemplate =
      (std::filesystem::temp_directory_path(noTemp) / "zev-terminal-latency-XXXXXX").string();
  if (noTemp) folderTemplate = "/tmp/zev-terminal-latency-XXXXXX";
  if (::mkdtemp(folderTemplate.data()) == nullptr) {
    std::perror("terminal_latency: mkdtemp");
    return 2;
  }
  const std::string folder = folderTemplate;
  // Removed on every way out, the runs' folders and the frame files with it.
  struct RemoveFolder {
    const std::string& path;
    ~RemoveFolder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } removeFolder{folder};
  ::signal(SIGPIPE, SIG_IGN);

  const std::vector<Script> scripts{typical(), declined(), allEnter()};
  std::vector<Script> pastes;
  if (options.paste && options.pasteSamples > 0) {
    pastes.push_back(paste(100000, "paste of 100,000 characters into the batch-file name"));
    pastes.push_back(paste(2000000, "paste of 2 MB into the batch-file name"));
  }
  std::vector<Recorded> recorded, pasteRecorded;
  int index = 0;
  for (const Script& s : scripts) {
    auto r = record(s, folder, index++);
    if (!r) return 1;
    recorded.push_back(std::move(*r));
  }
  for (const Script& s : pastes) {
    auto r = record(s, folder, index++);
    if (!r) return 1;
    pasteRecorded.push_back(std::move(*r));
  }

  double load[3] = {0, 0, 0};
  ::getloadavg(load, 3);
  std::printf("terminal_latency: %ld cores online, load %.2f; TERM=xterm-256color 80x25 C.UTF-8; "
              "%d samples after %d warm-up rounds, %d ms between keys, seed %u\n",
              ::sysconf(_SC_NPROCESSORS_ONLN), load[0], options.samples, options.warmup,
              options.gapMs, options.seed);
  for (const Variant& v : variants)
    std::printf("  %-8s %s\n", v.label.c_str(), v.peer.empty() ? (v.batch + ", " + v.config).c_str() : v.peer.c_str());
  std::fflush(stdout);

  std::mt19937 random(options.seed);
  bool failed = false;
  // [script][variant]
  const auto runRounds = [&](const std::vector<Recorded>& recs, int rounds, int warmup) {
    std::vector<std::vector<Samples>> all(recs.size(), std::vector<Samples>(variants.size()));
    std::vector<std::pair<std::size_t, std::size_t>> order;
    for (std::size_t s = 0; s < recs.size(); ++s)
      for (std::size_t v = 0; v < variants.size(); ++v) order.emplace_back(s, v);
    for (int round = 0; round < warmup + rounds; ++round) {
      std::shuffle(order.begin(), order.end(), random);
      for (const auto& [s, v] : order) {
        PtyRun run(spawner, variants[v], recs[s], folder, options);
        const RunResult r = run.go();
        if (options.verbose && !r.ok)
          std::fprintf(stderr, "%s, %s: %s\n", variants[v].label.c_str(),
                       recs[s].script->name.c_str(), r.error.c_str());
        if (round >= warmup) collect(all[s][v], r);
        failed = failed || !r.ok;
      }
    }
    return all;
  };

  const auto results = runRounds(recorded, options.samples, options.warmup);
  const std::vector<Row> rows{
      {"start to first frame", &Samples::start, 1e-3, "ms"},
      {"key to screen, yes/no", &Samples::answer, 1e-3, "ms"},
      {"key to screen, typed", &Samples::typed, 1e-3, "ms"},
      {"key to screen, Enter", &Samples::enter, 1e-3, "ms"},
      {"CPU of the run", &Samples::cpu, 1e-3, "ms"},
      {"peak memory", &Samples::rss, 1.0 / 1024, "MiB"},
  };
  // Together: every key of the three runs; the CPU time of the three runs
  // of one round added up; start and memory over all runs.
  std::vector<Samples> pooled(variants.size());
  for (std::size_t s = 0; s < recorded.size(); ++s) {
    std::printf("\n%s (%zu keys)\n", recorded[s].script->name.c_str(), recorded[s].script->steps.size());
    printTable(variants, results[s], rows);
    for (std::size_t v = 0; v < variants.size(); ++v) {
      const Samples& from = results[s][v];
      Samples& to = pooled[v];
      for (auto field : {&Samples::start, &Samples::answer, &Samples::typed, &Samples::enter, &Samples::rss})
        (to.*field).insert((to.*field).end(), (from.*field).begin(), (from.*field).end());
      if (s == 0) to.cpu = from.cpu;
      else if (to.cpu.size() == from.cpu.size())
        for (std::size_t i = 0; i < to.cpu.size(); ++i) to.cpu[i] += from.cpu[i];
      else to.cpu.clear();  // a failed run leaves no comparable round
      to.failures += from.failures;
      if (to.firstError.empty()) to.firstError = from.firstError;
    }
  }
  if (options.maps)
    for (std::size_t s = 0; s < recorded.size(); ++s)
      for (std::size_t v = 0; v < variants.size(); ++v)
        if (!results[s][v].maps.empty())
          std::printf("\n%s, %s\n%s", variants[v].label.c_str(), recorded[s].script->name.c_str(),
                      results[s][v].maps.c_str());
  std::printf("\nall three runs together (CPU: the three runs of a round added up)\n");
  printTable(variants, pooled, rows);
  std::fflush(stdout);

  if (!pasteRecorded.empty()) {
    const auto pasted = runRounds(pasteRecorded, options.pasteSamples, 0);
    for (std::size_t s = 0; s < pasteRecorded.size(); ++s) {
      std::printf("\n%s, %d samples: from the first pasted byte to the next question\n",
                  pasteRecorded[s].script->name.c_str(), options.pasteSamples);
      printTable(variants, pasted[s],
                 {{"paste to screen", &Samples::paste, 1e-6, "s"},
                  {"CPU of the run", &Samples::cpu, 1e-6, "s"},
                  {"peak memory", &Samples::rss, 1.0 / 1024, "MiB"}});
    }
  }
  ::getloadavg(load, 3);
  std::printf("\nload at the end %.2f\n", load[0]);

  return failed ? 1 : 0;
}
