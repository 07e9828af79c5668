// Drives the built programs in a real terminal emulator: a private tmux
// server per session (so tests run side by side), keys sent by name or as
// literal text, and the pane read back as a grid of characters and colours.
// Waits are polls for an expected state with a timeout; on a timeout the
// captured screen is printed.
#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen.hpp"

namespace zev::test {

class TempDir;

// One cell as tmux shows it. Colours as values: fg 0-15 in ANSI order (8-15
// the bright ones), bg 0-7 (8-15 bright), -1 the terminal's default.
// The background of a cell that `capture-pane` leaves out.
inline constexpr int kNotCaptured = -2;

struct TermCell {
  char32_t ch = U' ';
  int fg = -1;
  int bg = -1;
  bool blink = false;
  friend bool operator==(const TermCell&, const TermCell&) = default;
};

class TermGrid {
 public:
  TermGrid(int columns, int rows);
  // Parses `capture-pane -p -e -N` output.
  static TermGrid parse(std::string_view capture, int columns, int rows);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  const TermCell& at(int column, int row) const;  // 1-based
  TermCell& at(int column, int row);
  // A row as UTF-8, trailing blanks removed.
  std::string rowText(int row) const;
  // All rows, joined by '\n'.
  std::string text() const;
  // The first row (1-based) holding `needle`, 0 when none does.
  int findRow(std::string_view needle) const;

 private:
  int columns_, rows_;
  std::vector<TermCell> cells_;
};

// What a cell of the screen model looks like on the terminal.
TermCell expectedCell(const Cell& cell);

// Differences between `grid` and `screen` under the row mapping of a terminal
// `grid.rows()` high (below 25 rows screen row 2 is left out), at most a few
// lines of them; empty when they agree. Terminal rows in `skipRows` (say, a
// shell prompt) are not compared.
std::string compareWithScreen(const TermGrid& grid, const Screen& screen,
                              const std::vector<int>& skipRows = {});

class TmuxSession;

// Types `keys` from index `first` on, one at a time: key n once the pane
// shows `waiting(n)`, the screen the in-process model showed while it waited
// for that key, cursor included. Reports a test failure and stops at the
// first screen that does not come.
void typeScreenByScreen(TmuxSession& tmux, std::string_view keys, std::size_t first,
                        const std::function<const Screen&(std::size_t)>& waiting);

class TmuxSession {
 public:
  // Starts `command` (run by /bin/sh) in a new detached session of its own
  // server, `columns` x `rows`, in `directory`.
  TmuxSession(int columns, int rows, const std::string& command, const std::string& directory);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Whether tmux can be run here at all.
  static bool available();
  bool started() const { return started_; }

  // Literal text, each character as typed.
  void type(std::string_view text);
  // Keys by tmux name: "Enter", "C-c", "C-z", "Escape", "Up" ...
  void press(std::initializer_list<std::string_view> keys);
  void resize(int columns, int rows);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  TermGrid capture();
  // The cursor, 1-based column and row.
  std::pair<int, int> cursor();
  // The terminal device of the pane, like /dev/pts/7.
  std::string paneTty();

  // Polls until `ready` holds for the captured screen; on a timeout reports
  // a test failure that names `what` and shows the screen, and returns false.
  bool waitFor(const std::function<bool(const TermGrid&)>& ready, std::string_view what,
               std::chrono::milliseconds timeout = std::chrono::seconds(15));
  bool waitForText(std::string_view text,
                   std::chrono::milliseconds timeout = std::chrono::seconds(15));

  // The name of this session's server (tmux -L), for a client to attach.
  const std::string& serverName() const { return socket_; }

  // Runs tmux with this session's server; its standard output.
  std::string tmux(const std::vector<std::string>& arguments, int* status = nullptr);

 private:
  std::string socket_;
  int columns_, rows_;
  bool started_ = false;
};

// An interactive bash in a tmux pane, with a fixed prompt "$ " and no user
// start-up files. Each time it shows its prompt it notes, in a folder of its
// own, how many prompts it has shown, the status of the last command and
// `stty -g` of the terminal, so that a test reads a program's exit status
// and the terminal's modes before and after it.
class ShellSession {
 public:
  ShellSession(int columns, int rows, const std::string& directory);
  ~ShellSession();

  bool started() const { return started_; }
  TmuxSession& tmux() { return *tmux_; }

  // Types a command line and Enter, once the last prompt noted is on the
  // screen and readline reads the terminal.
  void run(std::string_view commandLine);
  // How many prompts the shell has noted.
  int prompts() const;
  // Waits until the shell has noted its `count`-th prompt and shown it,
  // ready for a command line.
  bool waitForPrompt(int count, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The exit status and `stty -g` noted at the `count`-th prompt.
  std::optional<int> statusAtPrompt(int count) const;
  std::string sttyAtPrompt(int count) const;
  // The process group in the foreground of the pane's terminal.
  int foregroundProcessGroup();

 private:
  // The count of the last prompt readline has drawn, 0 before the first.
  int promptOnScreen();

  std::unique_ptr<TempDir> notes_;
  std::unique_ptr<TmuxSession> tmux_;
  bool started_ = false;
};

}  // namespace zev::test
