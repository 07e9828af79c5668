// An ending from outside that comes while zevconf saves a settings file: the
// file is written whole or not at all, and the program ends with the
// ending's status, not with the 0 of the thank-you line that would follow.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/config/scenario.hpp"

namespace zev::config::test {
namespace {

std::size_t entriesIn(const std::string& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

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
    const std::size_t entriesBefore = entriesIn(dir.path());
    const dos::FileSystem files = filesWithDriveC(dir);
    // N to the tool paths, Y to netmail, Y to change it, a new name, Enter
    // keeps the node number and the path, Y to write: the last step.
    Scenario run(files, "nyyNew Sysop\r\r\ry");
    // The signal comes once the save has begun: a file beside the old one,
    // or the old one replaced.
    run.device.endingWhen(
        [&] { return entriesIn(dir.path()) != entriesBefore || dir.read("netmail.zev") != old; },
        c.ending);
    EXPECT_EQ(run.runProgram(), c.status);
    EXPECT_EQ(run.device.keysLeft(), 0u);
    const std::string now = dir.read("netmail.zev");
    EXPECT_TRUE(now == old || now == written) << now;
    EXPECT_EQ(entriesIn(dir.path()), entriesBefore) << "no temporary file left behind";
    const std::string shown = run.device.lastFrame().toString();
    EXPECT_EQ(shown.find("Thanks for using"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("^C") != std::string::npos, c.status == 255) << shown;
  }
}

}  // namespace
}  // namespace zev::config::test
