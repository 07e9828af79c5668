// Endings that come while zevconf works on its files: during the last save
// the file is written whole or not at all, and the program ends with the
// ending's status, not with the 0 of the thank-you line that would follow;
// during a long load the program ends between two blocks, at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/config/scenario.hpp"

namespace zev::config::test {
namespace {

using zev::test::entriesIn;

TEST(EndingDuringTheLastSave, TheFileIsWholeAndTheStatusIsTheEndings) {
  struct Case {
    const char* name;
    Key ending;
    int status;
  };
  const Case cases[] = {
      {"SIGTERM", Key::terminate(143), 143},
      {"SIGHUP", Key::terminate(129), 129},
      {"Ctrl-C", Key::ctrlBreak(), 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("mail/1.msg", "");
    const std::string old = "Old Sysop\r\n2:280/1\r\n" + (dir / "mail") + "\r\n";
    const std::string written = "New Sysop\r\n2:280/1\r\n" + (dir / "mail") + "\r\n";
    dir.write("netmail.zev", old);
    const std::size_t entriesBefore = entriesIn(dir.path()).size();
    const dos::FileSystem files = filesWithDriveC(dir);
    // N to the tool paths, Y to netmail, Y to change it, a new name, Enter
    // keeps the node number and the path, Y to write: the last step.
    Scenario run(files, "nyyNew Sysop\r\r\ry");
    // The signal comes once the save has begun: a file beside the old one,
    // or the old one replaced.
    run.device.endingWhen(
        [&] { return entriesIn(dir.path()).size() != entriesBefore || dir.read("netmail.zev") != old; },
        c.ending);
    EXPECT_EQ(run.runProgram(), c.status);
    EXPECT_EQ(run.device.keysLeft(), 0u);
    const std::string now = dir.read("netmail.zev");
    EXPECT_TRUE(now == old || now == written) << now;
    EXPECT_EQ(entriesIn(dir.path()).size(), entriesBefore) << "no temporary file left behind";
    const std::string shown = run.device.lastFrame().toString();
    EXPECT_EQ(shown.find("Thanks for using"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("^C") != std::string::npos, c.status == 255) << shown;
  }
}

TEST(EndingDuringALongLoad, EndsBetweenTwoBlocksWithNothingWrittenAfterTheCaretC) {
  struct Case {
    const char* name;
    Key ending;
    int status;
    const char* last;  // the last row written
  };
  const Case cases[] = {
      {"Ctrl-C", Key::ctrlBreak(), 255, "^C"},
      {"SIGTERM", Key::terminate(143), 143, "Press a key to continue..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Carriage returns only: 64 blocks of empty lines, the slowest kind.
    dir.write("paths.zev", std::string(64 * 64 * 1024, '\r'));
    const dos::FileSystem files = filesWithDriveC(dir);
    Scenario run(files, "y");
    // The ending comes once the welcome screen is up and the load has read
    // a few blocks (a search or two of this small folder come first).
    std::size_t checksAfterWelcome = 0;
    std::size_t checksWhenItCame = 0;
    run.device.endingWhen(
        [&] {
          if (run.device.frames().size() != 1 || ++checksAfterWelcome <= 24) return false;
          checksWhenItCame = run.device.endingChecks();
          return true;
        },
        c.ending);
    EXPECT_EQ(run.runProgram(), c.status);
    ASSERT_NE(checksWhenItCame, 0u);
    // Each block is one check: the load stopped at the one that met the
    // ending (the output that follows may check once more).
    EXPECT_LE(run.device.endingChecks() - checksWhenItCame, 2u) << "the load went on";
    ASSERT_EQ(run.device.frames().size(), 2u);
    const Screen& last = run.device.lastFrame();
    const int row = rowOf(last, "Press a key to continue...");
    ASSERT_NE(row, 0) << last.toString();
    EXPECT_EQ(last.trimmedRow(c.status == 255 ? row + 1 : row), c.last);
    for (int r = row + 2; r <= kScreenRows; ++r) EXPECT_EQ(last.trimmedRow(r), "") << r;
  }
}

}  // namespace
}  // namespace zev::config::test
