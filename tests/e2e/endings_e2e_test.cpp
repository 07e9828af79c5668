// The built programs ended by the system rather than by the user: a
// file-size limit in the middle of a write, a kill while suspended, a
// terminal that has stopped reading. Each time: the status the ending
// stands for, the files as they were, and the terminal's modes restored.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <iostream>
#include <optional>

#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux.hpp"
#include "tests/terminal/pty_process.hpp"

namespace zev {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::PtyProcess;
using test::sameModes;
using test::ShellSession;
using test::TempDir;
using test::entriesIn;
using test::TmuxSession;

// Runs `program` in `folder` on a fresh terminal whose files may grow to
// `limit` bytes at most (ulimit -f), without a drive mapped.
std::function<int()> limitedRun(const char* program, const std::string& folder, rlim_t limit) {
  return [=] {
    if (::chdir(folder.c_str()) != 0) return 126;
    ::unsetenv("ZEV_DRIVE_C");
    const rlimit size{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &size) != 0) return 125;
    ::execl(program, program, static_cast<char*>(nullptr));
    return 127;
  };
}

TEST(FileSizeLimit, AWritePastItFailsLikeAFullDiskAndLeavesTheFileAsItWas) {
  struct Case {
    const char* name;
    const char* program;
    const char* file;
    std::string old;
    rlim_t limit;
    const char* keys;
    const char* report;
  };
  // zevbatch: a hack scan of C:, the line appended to NIGHT.BAT, which is
  // a few bytes short of the limit. zevconf: Y to change PATHS.ZEV, Enter
  // keeps ARJ and ZIP, "0" disables LHA, Enter for the last three, Y; the
  // new file is longer than the limit.
  const Case cases[] = {
      {"an append", ZEVBATCH_PATH, "NIGHT.BAT", std::string(1000, 'x') + "\r\n", 1010,
       "x yynyc:\rnxnnny ynnnynight\r n", "Runtime error 101 at reviewAndWriteBatchFile."},
      {"a save", ZEVCONF_PATH, "paths.zev",
       "ARJ=C:\\ARJ\\ARJ.EXE\r\nZIP=C:\\PK\\PKUNZIP.EXE\r\n", 16, "y\r\r0\r\r\r\ry",
       "Runtime error 101 at savePathsFile."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write(c.file, c.old);
    const std::size_t entries = entriesIn(dir.path()).size();
    PtyProcess pty(80, 25, limitedRun(c.program, dir.path(), c.limit));
    ASSERT_TRUE(pty.waitForOutput("Press a key to continue...")) << pty.output();
    pty.type(c.keys);
    const auto status = pty.exitStatus();
    ASSERT_TRUE(status.has_value()) << pty.output();
    EXPECT_EQ(*status, 101) << "SIGXFSZ is ignored, the write fails";
    EXPECT_NE(pty.output().find(c.report), std::string::npos) << pty.output();
    EXPECT_EQ(dir.read(c.file), c.old);
    EXPECT_EQ(entriesIn(dir.path()).size(), entries) << "no temporary file left behind";
    EXPECT_TRUE(sameModes(pty.modesNow(), pty.initialModes()));
  }
}

// The process's state as ps(1) shows it ("T" for stopped), or "" when it
// is gone.
std::string processState(int pid) {
  const std::string command = "ps -o stat= -p " + std::to_string(pid) + " 2>/dev/null";
  FILE* ps = ::popen(command.c_str(), "r");
  if (ps == nullptr) return "";
  char line[64] = {};
  const bool got = std::fgets(line, sizeof line, ps) != nullptr;
  ::pclose(ps);
  std::string state = got ? line : "";
  while (!state.empty() && (state.back() == '\n' || state.back() == ' ')) state.pop_back();
  return state;
}

// The bytes the process has read so far, from /proc.
long bytesRead(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long value = -1;
  while (in >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

// Whether the process has `folder` open (a search going through it), as
// Linux's /proc shows it; procShowsDescriptors() says whether it can.
bool procShowsDescriptors(int pid) {
  std::error_code error;
  return std::filesystem::is_directory("/proc/" + std::to_string(pid) + "/fd", error);
}
bool hasOpen(int pid, const std::string& folder) {
  std::error_code error;
  const std::filesystem::path want = std::filesystem::canonical(folder, error);
  for (const auto& fd : std::filesystem::directory_iterator(
           "/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(fd.path(), unreadable) == want) return true;
  }
  return false;
}

// What a terminal would show of `bytes` as text: escape sequences and
// control bytes left out.
std::string textIn(std::string_view bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7e)) ++i;
    } else if (byte == 0x1b) {
      ++i;
    } else if (byte >= 0x20) {
      text += bytes[i];
    }
  }
  return text;
}

// Sends the ending of `c` to the program on `pty` and waits for its end:
// the status, what it wrote as text after the ending, and how long that
// took (printed, never asserted: a slow machine takes longer).
struct Ended {
  std::optional<int> status;
  std::string textAfter;
};
template <typename Case>
Ended endDuring(PtyProcess& pty, const Case& c, const char* what) {
  const std::size_t before = pty.output().size();
  const auto sent = Clock::now();
  if (c.typed != nullptr)
    pty.type(c.typed);
  else
    pty.signal(c.signo);
  Ended ended;
  ended.status = pty.exitStatus(30s, 1ms);
  const std::chrono::duration<double, std::milli> took = Clock::now() - sent;
  std::cout << "[ measured ] " << c.name << " during " << what << " to the end: " << took.count()
            << " ms\n";
  ended.textAfter = textIn(std::string_view(pty.output()).substr(before));
  return ended;
}

struct LongOperationCase {
  const char* name;
  const char* typed;  // typed on the terminal, or nullptr
  int signo;          // sent from outside, or 0
  int status;
  const char* textAfter;
};
const LongOperationCase kLongOperationCases[] = {
    {"Ctrl-C", "\x03", 0, 255, "^C"},
    {"SIGTERM", nullptr, SIGTERM, 143, ""},
};

TEST(LongFileOperations, ACtrlCOrASigtermDuringALargeLoadEndsItAtOnce) {
  TempDir dir;
  {
    // Carriage returns only, the slowest file to load: empty lines.
    std::ofstream out(dir / "paths.zev", std::ios::binary);
    const std::string block(1 << 20, '\r');
    for (int i = 0; i < 128; ++i) out << block;
  }
  for (const LongOperationCase& c : kLongOperationCases) {
    SCOPED_TRACE(c.name);
    PtyProcess pty(80, 25, limitedRun(ZEVCONF_PATH, dir.path(), RLIM_INFINITY));
    ASSERT_TRUE(pty.waitForOutput("Press a key to continue...")) << pty.output();
    const long before = bytesRead(pty.pid());
    if (before < 0) GTEST_SKIP() << "/proc/<pid>/io cannot be read here";
    // The key stays at the pause for the first question; the load runs.
    pty.type("x");
    const auto loadingBy = Clock::now() + 10s;
    while (bytesRead(pty.pid()) < before + (1 << 20) && Clock::now() < loadingBy)
      std::this_thread::sleep_for(1ms);
    ASSERT_GE(bytesRead(pty.pid()), before + (1 << 20)) << "the load never began";
    const Ended ended = endDuring(pty, c, "the load");
    ASSERT_TRUE(ended.status.has_value()) << "still loading";
    EXPECT_EQ(*ended.status, c.status);
    EXPECT_EQ(ended.textAfter, c.textAfter) << "nothing is written after the ending";
    EXPECT_LT(bytesRead(pty.pid()), 0) << "gone";
    EXPECT_TRUE(sameModes(pty.modesNow(), pty.initialModes()));
  }
}

TEST(LongFileOperations, ACtrlCOrASigtermDuringASearchOfAHugeFolderEndsItAtOnce) {
  TempDir dir;
  // Links to a few files: twice as quick to make and to remove as new
  // files (a file takes at most 65000 links on ext4).
  constexpr int kEntries = 200000;
  constexpr int kLinksPerFile = 50000;
  for (int i = 0; i < kEntries; ++i) {
    const std::string source = "S" + std::to_string(i / kLinksPerFile) + ".TXT";
    if (i % kLinksPerFile == 0) dir.write(source, "");
    ASSERT_EQ(::link((dir / source).c_str(), (dir / ("F" + std::to_string(i) + ".TXT")).c_str()), 0);
  }
  for (const LongOperationCase& c : kLongOperationCases) {
    SCOPED_TRACE(c.name);
    PtyProcess pty(80, 25, limitedRun(ZEVBATCH_PATH, dir.path(), RLIM_INFINITY));
    ASSERT_TRUE(pty.waitForOutput("Press a key to continue...")) << pty.output();
    if (!procShowsDescriptors(pty.pid())) GTEST_SKIP() << "/proc/<pid>/fd cannot be read here";
    // Up to the batch-file name, whose search goes through all the entries.
    pty.type("x yynyc:\rnxnnny ynnny");
    ASSERT_TRUE(pty.waitForOutput("Enter batch-filename")) << pty.output();
    pty.type("night\r");
    const auto searchingBy = Clock::now() + 10s;
    while (!hasOpen(pty.pid(), dir.path()) && Clock::now() < searchingBy)
      std::this_thread::yield();
    ASSERT_TRUE(hasOpen(pty.pid(), dir.path())) << "the search never began";
    const Ended ended = endDuring(pty, c, "the search");
    ASSERT_TRUE(ended.status.has_value()) << "still searching";
    EXPECT_EQ(*ended.status, c.status);
    EXPECT_EQ(ended.textAfter, c.textAfter) << "nothing is written after the ending";
    EXPECT_FALSE(dir.exists("NIGHT.BAT"));
    EXPECT_FALSE(dir.exists("night.BAT"));
    EXPECT_TRUE(sameModes(pty.modesNow(), pty.initialModes()));
  }
}

class EndingsInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_EQ(::symlink(ZEVBATCH_PATH, (dir / "zevbatch").c_str()), 0);
  }

  // Starts zevbatch from the shell and waits for its first screen; its
  // process id, which is also its process group.
  int startZevbatch(ShellSession& shell) {
    shell.run("./zevbatch");
    if (!shell.tmux().waitForText("Press a key to continue...")) return -1;
    return shell.foregroundProcessGroup();
  }

  TempDir dir;
};

TEST_F(EndingsInTmux, KilledWhileSuspendedItEndsAtOnceWithTheSignalsStatus) {
  struct Case {
    const char* kill;
    int status;
  };
  for (const Case& c : {Case{"kill %1", 143}, Case{"kill -HUP %1", 129}}) {
    SCOPED_TRACE(c.kill);
    ShellSession shell(80, 25, dir.path());
    ASSERT_TRUE(shell.started());
    ASSERT_GT(startZevbatch(shell), 1);
    shell.tmux().press({"C-z"});
    ASSERT_TRUE(shell.waitForPrompt(2));
    EXPECT_EQ(shell.statusAtPrompt(2), 128 + SIGTSTP);
    // The shell sends the signal and then SIGCONT; the program wakes up in
    // the background and must end there, without a redraw or a mode
    // change that would only stop it again ("Stopped (tty output)", which
    // wait reports as 150). Until bash has seen the SIGCONT, its wait
    // still reports the stop of Ctrl-Z (148); it is asked again then.
    const auto sent = Clock::now();
    shell.run(std::string(c.kill) +
              "; s=148; while [ $s = 148 ]; do wait -f %1 2>/dev/null; s=$?; done; (exit $s)");
    ASSERT_TRUE(shell.waitForPrompt(3));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
    std::cout << "[ measured ] " << c.kill << " to the next prompt: " << took.count() << " ms\n";
    EXPECT_EQ(shell.statusAtPrompt(3), c.status);
    EXPECT_EQ(shell.sttyAtPrompt(3), shell.sttyAtPrompt(1));
  }
}

TEST_F(EndingsInTmux, ASigtermWhileTheTerminalHasStoppedReadingEndsAtOnce) {
  ShellSession shell(80, 25, dir.path());
  ASSERT_TRUE(shell.started());
  const int program = startZevbatch(shell);
  ASSERT_GT(program, 1);
  if (bytesRead(program) < 0) GTEST_SKIP() << "/proc/<pid>/io cannot be read here";
  const int pane = ::open(shell.tmux().paneTty().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(pane, 0);
  // XOFF: the terminal takes no more output. The key that ends the first
  // welcome screen brings the second one, whose frame gets stuck.
  ASSERT_EQ(::tcflow(pane, TCOOFF), 0);
  const long before = bytesRead(program);
  shell.tmux().type("x");
  const auto readBy = Clock::now() + 10s;
  while (bytesRead(program) == before && Clock::now() < readBy) std::this_thread::sleep_for(5ms);
  ASSERT_GT(bytesRead(program), before) << "the key was never read";

  const auto sent = Clock::now();
  ASSERT_EQ(::kill(program, SIGTERM), 0);
  // The shell itself may wait for the terminal to drain before its next
  // prompt: the program's end is seen by its process going away.
  const auto goneBy = sent + 10s;
  while (::kill(program, 0) == 0 && Clock::now() < goneBy) std::this_thread::sleep_for(5ms);
  const bool gone = ::kill(program, 0) != 0;
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
  ::tcflow(pane, TCOON);
  ::close(pane);
  ASSERT_TRUE(gone) << "still waiting for the terminal";
  std::cout << "[ measured ] SIGTERM with the output stopped to the end: " << took.count()
            << " ms\n";
  ASSERT_TRUE(shell.waitForPrompt(2));
  EXPECT_EQ(shell.statusAtPrompt(2), 143);
  EXPECT_EQ(shell.sttyAtPrompt(2), shell.sttyAtPrompt(1));
}

TEST_F(EndingsInTmux, ResumedInTheBackgroundItLeavesTheTerminalToTheShell) {
  ShellSession shell(80, 25, dir.path());
  ASSERT_TRUE(shell.started());
  const int program = startZevbatch(shell);
  ASSERT_GT(program, 1);
  shell.tmux().press({"C-z"});
  ASSERT_TRUE(shell.waitForPrompt(2));
  shell.run("bg");
  ASSERT_TRUE(shell.waitForPrompt(3));
  // What is typed to the shell makes the terminal readable for the program
  // too. Had it read, the system would have stopped it again (SIGTTIN) at
  // once; a second is a generous bound for that to show.
  shell.run("echo typed");
  ASSERT_TRUE(shell.waitForPrompt(4));
  std::string state = processState(program);
  for (const auto until = Clock::now() + 1s; Clock::now() < until && state.find('T') == std::string::npos;
       state = processState(program))
    std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(state.empty()) << "the program has gone";
  EXPECT_EQ(state.find('T'), std::string::npos) << "stopped for reading in the background: " << state;
  // Brought back, it is the terminal's again, and ends as it always does.
  shell.run("fg");
  ASSERT_TRUE(shell.tmux().waitForText("Press a key to continue..."));
  ASSERT_EQ(::kill(program, SIGTERM), 0);
  ASSERT_TRUE(shell.waitForPrompt(5));
  EXPECT_EQ(shell.statusAtPrompt(5), 143);
  EXPECT_EQ(shell.sttyAtPrompt(5), shell.sttyAtPrompt(1));
}

}  // namespace
}  // namespace zev
