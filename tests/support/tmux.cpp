/*
 * Runs programs in a tmux server of the test's own and reads back what they draw. Calls on a
 * session go through `runProgram`, which starts the tmux client as a child process and returns its
 * output; `capture` turns such output into a grid that the waits poll and `compareWithScreen`
 * checks against the screen model. The shell session builds on this: its bash leaves notes in a
 * folder and its prompt count in the pane's title, and the two together say when it is ready. tmux
 * answers before the program in the pane has reacted, so a test waits for a state before it types
 * or compares.
 */
#include "tests/support/tmux.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/cp437.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/terminal_oracle.hpp"

extern char** environ;

namespace zev::test {

namespace {

using Clock = std::chrono::steady_clock;

// Runs a program without a shell in between; its standard output, and its
// exit status in `status` (-1 when it could not be started).
std::string runProgram(const std::vector<std::string>& argv, int* status) {
  int out[2];
  if (::pipe(out) != 0) {
    if (status != nullptr) *status = -1;
    return {};
  }
  // The copy is made before fork(), so that the child has little left to do but set up its
  // descriptors and exec.
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    // Inside someone's tmux, a new server must not think it is nested.
    if (std::strncmp(*e, "TMUX=", 5) == 0 || std::strncmp(*e, "TMUX_PANE=", 10) == 0) continue;
    environment.emplace_back(*e);
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Pointers are taken only once `environment` is complete: a vector that still grows moves its
  // strings, and the earlier pointers would dangle.
  std::vector<char*> env;
  for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    // The program reads end-of-file at once instead of the test's own input, and its error
    // messages are dropped.
    const int devNull = ::open("/dev/null", O_RDWR);
    ::dup2(devNull, STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(devNull, STDERR_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    environ = env.data();  // execvpe() is GNU's; this is POSIX
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[8192];
  // The read ends when no process holds the pipe's write end any more, which is why the parent has
  // closed its own copy first.
  for (;;) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(out[0]);
  // Waiting comes after the pipe is drained: a child with more output than the pipe holds would
  // block in its write and never exit.
  int result = 0;
  while (::waitpid(pid, &result, 0) < 0 && errno == EINTR) {
  }
  // An exit code is passed on as it is, 127 included, with which the child ends when execvp()
  // fails. Death by a signal gives -1.
  if (status != nullptr) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return text;
}

std::string trimLine(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}


// The colours and attributes in force while a capture is read; -1 is the terminal's default
// colour. Bold with colour 1 shows as 9, while bold with the default stays -1.
struct Pen {
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool blink = false;
  // A terminal of eight colours shows bold as the bright colour.
  int shownForeground() const { return bold && fg >= 0 && fg < 8 ? fg + 8 : fg; }
};

// tmux writes the colours back in its own way (one SGR per change, 256-colour
// forms for some): only the values count.
void applySgr(Pen& pen, const std::vector<int>& params) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    // An omitted parameter arrives as -1 and counts as 0, so a bare "ESC[m" resets the pen.
    const int p = params[i] < 0 ? 0 : params[i];
    if (p == 0) {
      pen = Pen{};
    } else if (p == 1) {
      pen.bold = true;
    } else if (p == 22) {
      pen.bold = false;
    } else if (p == 5 || p == 6) {
      pen.blink = true;
    } else if (p == 25) {
      pen.blink = false;
    } else if (p >= 30 && p <= 37) {
      pen.fg = p - 30;
    } else if (p == 39) {
      pen.fg = -1;
    } else if (p >= 40 && p <= 47) {
      pen.bg = p - 40;
    } else if (p == 49) {
      pen.bg = -1;
    } else if (p >= 90 && p <= 97) {
      // The bright colours follow the eight plain ones: 94 gives 94 - 90 + 8 = 12.
      pen.fg = p - 90 + 8;
    } else if (p >= 100 && p <= 107) {
      pen.bg = p - 100 + 8;
    } else if ((p == 38 || p == 48) && i + 2 < params.size() && params[i + 1] == 5) {
      (p == 38 ? pen.fg : pen.bg) = params[i + 2];
      // Steps over the 5 and the colour number, with the loop's own step moving past the 38 or 48.
      // In 38;5;12 the 5 would otherwise be taken for blink.
      i += 2;
    } else if ((p == 38 || p == 48) && i + 4 < params.size() && params[i + 1] == 2) {
      (p == 38 ? pen.fg : pen.bg) = 1000;  // a true colour: never a PC colour
      i += 4;
    }
  }
}

}  // namespace

// --- the grid ---

TermGrid::TermGrid(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}

// Cells lie row after row, and positions count from 1: on 80 columns, column 3 of row 2 is index 1
// * 80 + 3 - 1 = 82. Nothing checks the range, so callers keep within columns() and rows().
const TermCell& TermGrid::at(int column, int row) const {
  return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
}
TermCell& TermGrid::at(int column, int row) {
  return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
}

TermGrid TermGrid::parse(std::string_view capture, int columns, int rows) {
  TermGrid grid(columns, rows);
  // What the capture leaves out at a line's end are cells tmux holds as
  // erased, whose background it does not write back.
  for (TermCell& cell : grid.cells_) cell.bg = kNotCaptured;
  // The pen lives across line breaks: a colour set on one row holds on the next until an SGR
  // changes it.
  Pen pen;
  int row = 1;
  int column = 1;
  for (std::size_t i = 0; i < capture.size() && row <= rows;) {
    const auto byte = static_cast<unsigned char>(capture[i]);
    if (byte == '\n') {
      ++row;
      column = 1;
      ++i;
      continue;
    }
    if (byte == 0x1b && i + 1 < capture.size() && capture[i + 1] == '[') {
      std::vector<int> params;
      // -1 marks a parameter without digits, which keeps it apart from a written 0 until
      // `applySgr` treats both alike.
      int value = -1;
      std::size_t j = i + 2;
      for (; j < capture.size(); ++j) {
        const char c = capture[j];
        if (c >= '0' && c <= '9') {
          value = (value < 0 ? 0 : value * 10) + (c - '0');
        } else if (c == ';' || c == ':') {
          params.push_back(value);
          value = -1;
        } else {
          break;
        }
      }
      // The last parameter has no separator after it: of "ESC[1;31m" the 1 is stored at the
      // semicolon and the 31 here.
      params.push_back(value);
      if (j < capture.size() && capture[j] == 'm') applySgr(pen, params);
      i = j + 1;
      continue;
    }
    const Utf8Char c = decodeUtf8(capture, i);
    i += c.length;
    // Characters past the right edge are dropped, not wrapped, since a new row starts only at a
    // line break. Each decoded character counts as one column.
    if (column <= columns)
      grid.at(column, row) = TermCell{c.cp, pen.shownForeground(), pen.bg, pen.blink};
    ++column;
  }
  return grid;
}

std::string TermGrid::rowText(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) cp437::appendUtf8(text, at(column, row).ch);
  // On a row of blanks the search gives npos, and npos + 1 wraps to 0, so the whole text is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string TermGrid::text() const {
  std::string all;
  for (int row = 1; row <= rows_; ++row) {
    if (row > 1) all += '\n';
    all += rowText(row);
  }
  return all;
}

// The search sees one row at a time with its trailing blanks gone: "$ " is not found where nothing
// follows the prompt. An empty needle matches row 1.
int TermGrid::findRow(std::string_view needle) const {
  for (int row = 1; row <= rows_; ++row)
    if (rowText(row).find(needle) != std::string::npos) return row;
  return 0;
}

TermCell expectedCell(const Cell& cell) {
  return TermCell{cp437::toUnicode(cell.ch), ansiForeground(cell.attr), ansiBackground(cell.attr),
                  blinks(cell.attr)};
}

std::string compareWithScreen(const TermGrid& grid, const Screen& screen,
                              const std::vector<int>& skipRows) {
  std::ostringstream report;
  int differences = 0;
  // A terminal wider than the screen model is compared over the model's columns alone, a narrower
  // one over its own.
  const int lastColumn = std::min(grid.columns(), kScreenColumns);
  for (int row = 1; row <= grid.rows(); ++row) {
    const int screenRow = screenRowShownOn(row, grid.rows());
    // Row 0 says that no screen row belongs here, and the comparison ends with it.
    if (screenRow == 0) break;
    if (std::find(skipRows.begin(), skipRows.end(), row) != skipRows.end()) continue;
    for (int column = 1; column <= lastColumn; ++column) {
      const TermCell want = expectedCell(screen.cellAt(column, screenRow));
      const TermCell& got = grid.at(column, row);
      if (got == want) continue;
      // A blank shows only its background, and an erased one left out of
      // the capture not even that.
      if (want.ch == U' ' && got.ch == U' ' && (got.bg == want.bg || got.bg == kNotCaptured))
        continue;
      // Counting goes on after the fifth difference, but the details stop: eight differing cells
      // give five entries and a last line that says 8.
      if (++differences > 5) continue;
      report << "terminal " << column << "," << row << " (screen row " << screenRow
             << "): got U+" << std::hex << static_cast<std::uint32_t>(got.ch) << std::dec
             << " fg " << got.fg << " bg " << got.bg << " blink " << got.blink << ", want U+"
             << std::hex << static_cast<std::uint32_t>(want.ch) << std::dec << " fg "
             << want.fg << " bg " << want.bg << " blink " << want.blink << "\n"
             << "  terminal row: \"" << grid.rowText(row) << "\"\n"
             << "  screen row:   \"" << screen.trimmedRow(screenRow) << "\"\n";
    }
  }
  if (differences > 5) report << "... " << differences << " cells differ in all\n";
  return report.str();
}

// --- the session ---

bool TmuxSession::available() {
  int status = -1;
  runProgram({"tmux", "-V"}, &status);
  return status == 0;
}

TmuxSession::TmuxSession(int columns, int rows, const std::string& command,
                         const std::string& directory)
    : columns_(columns), rows_(rows) {
  // The process id keeps test programs that run at once apart, the counter the sessions within one
  // program, and the clock's last digits a process id that comes round again.
  static std::atomic<int> sessions{0};
  socket_ = "zevtest-" + std::to_string(::getpid()) + "-" + std::to_string(sessions++) + "-" +
            std::to_string(Clock::now().time_since_epoch().count() % 1000000);
  int status = -1;
  // The session starts detached because `runProgram` gives tmux no terminal to attach to.
  tmux({"new-session", "-d", "-s", "zev", "-x", std::to_string(columns), "-y",
        std::to_string(rows), "-c", directory, command},
       &status);
  // This says that tmux made the session, not that `command` is running well in it.
  started_ = status == 0;
  if (!started_) return;
  // No status line: the pane is the whole window, columns x rows.
  tmux({"set-option", "-t", "zev", "status", "off"});
  tmux({"resize-window", "-t", "zev", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

// Ends the server and its session. The private socket name keeps the command away from other tmux
// servers, and the status is ignored, as the server may already be gone.
TmuxSession::~TmuxSession() { tmux({"kill-server"}); }

// The socket name picks this session's server, and /dev/null as the configuration keeps a user's
// tmux settings from changing the results.
std::string TmuxSession::tmux(const std::vector<std::string>& arguments, int* status) {
  std::vector<std::string> argv = {"tmux", "-L", socket_, "-f", "/dev/null"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runProgram(argv, status);
}

// With -l tmux does not look up key names: "Enter" arrives as five letters.
void TmuxSession::type(std::string_view text) {
  tmux({"send-keys", "-t", "zev", "-l", std::string(text)});
}

void TmuxSession::press(std::initializer_list<std::string_view> keys) {
  std::vector<std::string> arguments = {"send-keys", "-t", "zev"};
  for (const std::string_view key : keys) arguments.emplace_back(key);
  tmux(arguments);
}

void TmuxSession::resize(int columns, int rows) {
  // `capture` sizes its grid by these two, so they have to change together with the window.
  columns_ = columns;
  rows_ = rows;
  tmux({"resize-window", "-t", "zev", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

TermGrid TmuxSession::capture() {
  // -e keeps the colours as escape sequences and -N the trailing blanks, whose background counts
  // in a comparison.
  return TermGrid::parse(tmux({"capture-pane", "-p", "-e", "-N", "-t", "zev"}), columns_, rows_);
}

std::pair<int, int> TmuxSession::cursor() {
  std::istringstream in(tmux({"display-message", "-p", "-t", "zev", "#{cursor_x} #{cursor_y}"}));
  // tmux counts from 0, hence the + 1 below. Without an answer both stay -1 and the result is {0,
  // 0}, which is no position on the screen.
  int x = -1, y = -1;
  in >> x >> y;
  return {x + 1, y + 1};
}

std::string TmuxSession::paneTty() {
  return trimLine(tmux({"display-message", "-p", "-t", "zev", "#{pane_tty}"}));
}

bool TmuxSession::waitFor(const std::function<bool(const TermGrid&)>& ready, std::string_view what,
                          std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  for (;;) {
    // The capture comes before the look at the clock, so even a timeout of zero gets one try, and
    // the failure shows the very grid that was refused.
    const TermGrid grid = capture();
    if (ready(grid)) return true;
    if (Clock::now() > end) {
      ADD_FAILURE() << "timed out waiting for " << what << "; the screen shows:\n"
                    << grid.text();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool TmuxSession::waitForText(std::string_view text, std::chrono::milliseconds timeout) {
  return waitFor([&](const TermGrid& grid) { return grid.findRow(text) != 0; },
                 "\"" + std::string(text) + "\"", timeout);
}

// --- the shell ---

ShellSession::ShellSession(int columns, int rows, const std::string& directory)
    : notes_(std::make_unique<TempDir>()) {
  // The shell function reads $? first, before another command replaces it. The count is written
  // last and moved into place, so a reader never meets half a number, and the status and stty
  // notes of a prompt are there once its count is.
  const std::string notes = notes_->path();
  // The prompt also sets the pane's title to its count, inside readline's
  // non-printing brackets: readline writes it with the prompt, after it has
  // taken the terminal, so a title that has come means that typed text goes
  // to readline alone. The note of PROMPT_COMMAND comes before that, while
  // the terminal still echoes what arrives (and readline then draws it again).
  notes_->write("rc",
                "PS1='\\[\\e]2;zev-prompt-${__zev_prompts}\\a\\]$ '\n"
                "PS2='> '\n"
                "HISTFILE=/dev/null\n"
                "__zev_prompts=0\n"
                "__zev_note() {\n"
                "  local status=$?\n"
                "  __zev_prompts=$((__zev_prompts + 1))\n"
                "  stty -g > '" + notes + "'/stty.$__zev_prompts 2>/dev/null\n"
                "  echo $status > '" + notes + "'/status.$__zev_prompts\n"
                "  echo $__zev_prompts > '" + notes + "'/prompts.new\n"
                "  mv -f '" + notes + "'/prompts.new '" + notes + "'/prompts\n"
                "}\n"
                "PROMPT_COMMAND=__zev_note\n");
  // With exec, bash takes over the process that tmux started, so the pane's process id is bash's
  // own; `foregroundProcessGroup` relies on that.
  const std::string command = "exec env INPUTRC=/dev/null LC_ALL=C.UTF-8 bash --noprofile --rcfile '" +
                              notes + "/rc' -i";
  tmux_ = std::make_unique<TmuxSession>(columns, rows, command, directory);
  // The wait is skipped when tmux did not start, or it would run to its timeout and report a
  // second, misleading failure.
  started_ = tmux_->started() && waitForPrompt(1);
}

// Defined here because the header only declares TempDir, and unique_ptr needs the whole type to
// delete it. Members go in reverse order: the server ends before the folder its shell writes to is
// removed.
ShellSession::~ShellSession() = default;

void ShellSession::run(std::string_view commandLine) {
  // This waits for the last noted prompt to be drawn, not for a running command to end. To wait
  // for a command, take prompts() before run() and then wait for that number plus one.
  waitForPrompt(prompts());
  tmux_->type(commandLine);
  tmux_->press({"Enter"});
}

int ShellSession::prompts() const {
  std::ifstream in(notes_->path() + "/prompts");
  // Stays 0 when the file is not there yet, that is, before the first prompt.
  int count = 0;
  in >> count;
  return count;
}

int ShellSession::promptOnScreen() {
  const std::string title =
      trimLine(tmux_->tmux({"display-message", "-p", "-t", "zev", "#{pane_title}"}));
  constexpr std::string_view kMark = "zev-prompt-";
  // A title without the mark at its very start, such as one set by a program, counts as no prompt;
  // "zev-prompt-3" gives 3.
  if (title.rfind(kMark, 0) != 0) return 0;
  return std::atoi(title.c_str() + kMark.size());
}

bool ShellSession::waitForPrompt(int count, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  // The note comes first and the title after it, so both are needed. The file is checked first,
  // which saves a tmux process per round while the note is missing.
  while (prompts() < count || promptOnScreen() < count) {
    if (Clock::now() > end) {
      ADD_FAILURE() << "timed out waiting for shell prompt " << count << "; the screen shows:\n"
                    << tmux_->capture().text();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::optional<int> ShellSession::statusAtPrompt(int count) const {
  std::ifstream in(notes_->path() + "/status." + std::to_string(count));
  int status = -1;
  // A missing note gives no value, so a prompt not yet reached is not mistaken for an exit status.
  if (!(in >> status)) return std::nullopt;
  return status;
}

std::string ShellSession::sttyAtPrompt(int count) const {
  return trimLine(notes_->read("stty." + std::to_string(count)));
}

int ShellSession::foregroundProcessGroup() {
  // The shell's own entry names the foreground group of its terminal;
  // asking the terminal itself needs it to be our controlling terminal.
  // The entry is in Linux's /proc, or else what ps calls tpgid (procps,
  // macOS and the BSDs name it so, though POSIX does not).
  const std::string pid = trimLine(tmux_->tmux({"display-message", "-p", "-t", "zev", "#{pane_pid}"}));
  std::ifstream in("/proc/" + pid + "/stat");
  std::string stat;  // one line
  if (!std::getline(in, stat)) {
    int status = 0;
    // The equals sign after tpgid makes ps leave out the heading, so the output is the number
    // alone.
    const std::string tpgid = trimLine(runProgram({"ps", "-o", "tpgid=", "-p", pid}, &status));
    return status == 0 && !tpgid.empty() ? std::atoi(tpgid.c_str()) : -1;
  }
  // The second field is the command name in parentheses, which may itself hold blanks and
  // parentheses; only after the last ")" can the fields be split at blanks.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 1));
  std::string state;
  long parent = 0, group = 0, session = 0, ttyNumber = 0, foreground = -1;
  // After "41 (bash)" a rest of "S 40 41 41 34816 57" gives 57, the sixth value after the name.
  fields >> state >> parent >> group >> session >> ttyNumber >> foreground;
  return static_cast<int>(foreground);
}

void typeScreenByScreen(TmuxSession& tmux, std::string_view keys, std::size_t first,
                        const std::function<const Screen&(std::size_t)>& waiting) {
  for (std::size_t n = first; n < keys.size(); ++n) {
    const Screen& screen = waiting(n);
    // Each poll overwrites this, so after a timeout it describes the last grid seen.
    std::string differences;
    const bool shown = tmux.waitFor(
        [&](const TermGrid& grid) {
          differences = compareWithScreen(grid, screen);
          return differences.empty();
        },
        "the screen before key " + std::to_string(n));
    if (!shown) {
      ADD_FAILURE() << differences;
      // Keys typed at the wrong screen would only pile up further failures.
      return;
    }
    // The cursor's move may come in a later read of the terminal than the
    // cells before it: it gets a wait of its own.
    const std::pair<int, int> wanted{screen.cursorColumn(),
                                     cursorRowOn(screen.cursorRow(), tmux.rows())};
    if (!tmux.waitFor([&](const TermGrid&) { return tmux.cursor() == wanted; },
                      "the cursor before key " + std::to_string(n))) {
      EXPECT_EQ(tmux.cursor(), wanted) << "before key " << n;
    }
    // One byte of `keys` is one key, sent only after the screen and the cursor have been waited
    // for.
    tmux.type(keys.substr(n, 1));
  }
}

}  // namespace zev::test
