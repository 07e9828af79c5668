// Runs that append to one batch file at once, each in a process of its own
// (locks belong to processes and their open files, so threads would not
// show them): every line whole and in place, and a run that cannot get the
// file in time ends as for a file that cannot be opened.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_files.hpp"
#include "platform/dos_text.hpp"
#include "tests/dosfs/text_fixture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_seed.hpp"

namespace zev::dos {
namespace {

using enum DosError;
using test::TempDir;

// A one-way signal between processes: one byte through a pipe.
class Signal {
 public:
  Signal() {
    if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Signal() {
    for (const int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  void raise() const { (void)!::write(fds_[1], "x", 1); }
  // False when every writer has gone without a byte (the other side died).
  bool await() const {
    char byte = 0;
    return ::read(fds_[0], &byte, 1) == 1;
  }
  // The writing end closed here, so that await() elsewhere sees the end
  // when the last writer goes.
  void closeWriter() {
    ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2];
};

// The exit statuses of the children.
constexpr int kAppended = 0;
constexpr int kRefused = 10;   // the open failed with the sharing error, nothing written
constexpr int kFailed = 20;    // anything else

// One run of zevbatch's write step: the probe, the open it leads to, one
// line and the close. Returns the child's exit status.
int appendAsARun(const FileSystem& fs, const std::string& line, const Signal* opened = nullptr,
                 const Signal* go = nullptr) {
  FoundFile probe;
  AppendFile file;
  const DosError open = fs.findFile("NIGHT.BAT", probe) ? file.openForAppend(probe) : file.create(probe);
  if (open == kSharingViolation) return kRefused;
  if (open != kOk) return kFailed;
  if (opened != nullptr) opened->raise();
  if (go != nullptr && !go->await()) return kFailed;
  if (file.writeLine(line) != kOk || file.close() != kOk) return kFailed;
  return kAppended;
}

template <typename Body>
pid_t inChild(Body body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  return child;
}

int exitStatusOf(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The file's lines, each with its CR LF; a torn line shows as a line
// without one, or with bytes of two.
std::vector<std::string> linesOf(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", from);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(from) + "(torn)");
      break;
    }
    lines.push_back(bytes.substr(from, end - from));
    from = end + 2;
  }
  return lines;
}

// The first run opens the file and stops there, as on a loaded machine or
// a slow disk, while the second one comes: the second waits, and both lines
// are there, whole, in the order the runs had the file.
TEST(AppendLock, ARunHeldBetweenOpenAndWriteKeepsTheNextOneWaiting) {
  std::mt19937_64 random(test::testSeed());
  std::uniform_int_distribution<int> hold(0, 20);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    const FileSystem fs = fileSystemIn(dir);
    // Half the rounds the file is there with its mark; in the others the
    // first run makes it.
    const bool exists = round % 2 == 0;
    if (exists) dir.write("NIGHT.BAT", "ZEV A \r\n\x1a");
    Signal opened;
    Signal go;
    const pid_t first = inChild([&] { return appendAsARun(fs, "ZEV FIRST " + std::to_string(round), &opened, &go); });
    ASSERT_TRUE(opened.await());
    const pid_t second = inChild([&] { return appendAsARun(fs, "ZEV SECOND " + std::to_string(round)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(hold(random)));
    go.raise();
    EXPECT_EQ(exitStatusOf(first), kAppended);
    EXPECT_EQ(exitStatusOf(second), kAppended);
    std::vector<std::string> expected;
    if (exists) expected.push_back("ZEV A ");
    expected.push_back("ZEV FIRST " + std::to_string(round));
    expected.push_back("ZEV SECOND " + std::to_string(round));
    EXPECT_EQ(linesOf(dir.read("NIGHT.BAT")), expected);
  }
}

// The first run made the file and its line fails (a full disk): it takes
// the file back while the next one waits for it. The next one then makes
// the file anew and its line is there, rather than written into a file that
// is in no folder any more.
TEST(AppendLock, AFileTakenBackWhileTheNextRunWaitsIsMadeAgainByThatRun) {
  TempDir dir;
  const FileSystem fs = fileSystemIn(dir);
  FileSystem full = fs;
  full.setFaultsForTests([](FileCall call) { return call == FileCall::kWrite ? kDiskWriteError : kOk; });
  Signal opened;
  Signal go;
  const pid_t first = inChild([&] { return appendAsARun(full, "ZEV FIRST ", &opened, &go); });
  ASSERT_TRUE(opened.await());
  const pid_t second = inChild([&] { return appendAsARun(fs, "ZEV SECOND "); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  go.raise();
  EXPECT_EQ(exitStatusOf(first), kFailed);
  EXPECT_EQ(exitStatusOf(second), kAppended);
  EXPECT_EQ(linesOf(dir.read("NIGHT.BAT")), std::vector<std::string>{"ZEV SECOND "});
}

// Many runs let go at one moment: each line exactly once, none torn, the
// old lines first and the mark gone.
TEST(AppendLock, ManyRunsAtOnceEachKeepTheirLine) {
  struct Case {
    int runs;
    const char* before;  // nullptr: no file yet, the runs race to make it
  };
  const Case cases[] = {{2, nullptr}, {2, "ZEV A \r\n\x1a"}, {10, nullptr}, {10, "ZEV A \r\n\x1aJUNK"}, {50, nullptr},
                        {50, "ZEV A \r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.runs) + (c.before ? " runs, file there" : " runs, no file"));
    TempDir dir;
    const FileSystem fs = fileSystemIn(dir);
    if (c.before != nullptr) dir.write("night.bat", c.before);
    Signal start;
    std::vector<pid_t> children;
    for (int i = 0; i < c.runs; ++i) {
      children.push_back(inChild([&, i] {
        start.closeWriter();
        // Every child waits for the end of the pipe: the parent closing
        // its end lets all of them go at once.
        (void)start.await();
        return appendAsARun(fs, "ZEV RUN " + std::to_string(i) + " " + std::string(40, 'x'));
      }));
    }
    start.closeWriter();
    std::vector<int> statuses;
    for (const pid_t child : children) statuses.push_back(exitStatusOf(child));
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), kAppended), c.runs);
    std::vector<std::string> lines = linesOf(dir.read(c.before != nullptr ? "night.bat" : "NIGHT.BAT"));
    if (c.before != nullptr) {
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.front(), "ZEV A ");
      lines.erase(lines.begin());
    }
    std::set<std::string> expected;
    for (int i = 0; i < c.runs; ++i) expected.insert("ZEV RUN " + std::to_string(i) + " " + std::string(40, 'x'));
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected);
    EXPECT_EQ(lines.size(), expected.size());
    EXPECT_EQ(entriesIn(dir.path()).size(), 1u) << "one batch file, under one name";
  }
}

// A run stopped (SIGSTOP, a suspended job) while it holds the file: the
// others wait their bounded time and end as for a file that cannot be
// opened, writing nothing; the stopped one, let go, still writes its line.
// Each waiting run times its own wait, from just before its open to the
// refusal, so the bound checked is the wait itself, however long the
// machine takes to start the runs. A run that never gives up would wait
// for the holder for ever: it is let go after four times the wait, and its
// line then shows in the file.
TEST(AppendLock, ARunStoppedWhileItHoldsTheFileMakesTheOthersGiveUpInTime) {
  TempDir dir;
  const FileSystem fs = fileSystemIn(dir);
  dir.write("NIGHT.BAT", "ZEV A \r\n");
  Signal opened;
  Signal go;
  const pid_t holder = inChild([&] { return appendAsARun(fs, "ZEV HELD ", &opened, &go); });
  ASSERT_TRUE(opened.await());
  ASSERT_EQ(::kill(holder, SIGSTOP), 0);
  int waits[2];
  ASSERT_EQ(::pipe(waits), 0);
  std::vector<pid_t> others;
  for (int i = 0; i < 5; ++i) {
    others.push_back(inChild([&] {
      const auto start = std::chrono::steady_clock::now();
      const int status = appendAsARun(fs, "ZEV LOST ");
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      const std::int64_t ms = waited.count();
      (void)!::write(waits[1], &ms, sizeof ms);
      return status;
    }));
  }
  ::close(waits[1]);
  const auto letGo = std::chrono::steady_clock::now() + 4 * kAppendLockWait;
  bool holderLetGo = false;
  std::vector<int> statuses;
  for (const pid_t other : others) {
    int status = 0;
    while (::waitpid(other, &status, WNOHANG) == 0) {
      if (!holderLetGo && std::chrono::steady_clock::now() >= letGo) {
        ::kill(holder, SIGCONT);
        go.raise();
        holderLetGo = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  EXPECT_EQ(statuses, std::vector<int>(others.size(), kRefused));
  std::int64_t ms = 0;
  int reported = 0;
  while (::read(waits[0], &ms, sizeof ms) == static_cast<ssize_t>(sizeof ms)) {
    ++reported;
    EXPECT_GE(ms, kAppendLockWait.count()) << "a run gave up before its time";
  }
  ::close(waits[0]);
  EXPECT_EQ(reported, 5);
  ASSERT_FALSE(holderLetGo) << "the waiting runs did not give up";
  EXPECT_EQ(dir.read("NIGHT.BAT"), "ZEV A \r\n");
  ASSERT_EQ(::kill(holder, SIGCONT), 0);
  go.raise();
  EXPECT_EQ(exitStatusOf(holder), kAppended);
  EXPECT_EQ(dir.read("NIGHT.BAT"), "ZEV A \r\nZEV HELD \r\n");
}

}  // namespace
}  // namespace zev::dos
