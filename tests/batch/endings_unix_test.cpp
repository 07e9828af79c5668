// An ending from outside while zevbatch searches a large folder for the
// batch file: the search stops between two entries, nothing is created, and
// nothing is written after the "^C".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/batch/scenario.hpp"

namespace zev::test {
namespace {

// Keys up to the batch-file name: a hack scan of C: to disk, Y to write it.
constexpr std::string_view kToTheBatchFileName = "x yynyc:\rnxnnny ynnnynight\r";

TEST(EndingDuringALongSearch, StopsBetweenTwoEntriesAndCreatesNothing) {
  struct Case {
    const char* name;
    Key ending;
    int status;
  };
  const Case cases[] = {{"Ctrl-C", Key::ctrlBreak(), 255}, {"SIGTERM", Key::terminate(143), 143}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario run;
    constexpr int kEntries = 20000;
    for (int i = 0; i < kEntries; ++i) {
      const int fd = ::open((run.dir / ("F" + std::to_string(i) + ".TXT")).c_str(),
                            O_CREAT | O_WRONLY, 0644);
      ASSERT_GE(fd, 0);
      ::close(fd);
    }
    // The ending comes a thousand entries into the search for NIGHT.BAT.
    std::size_t checksAfterTheName = 0;
    std::size_t checksWhenItCame = 0;
    run.device.endingWhen(
        [&] {
          if (run.device.keysLeft() != 0 || ++checksAfterTheName <= 1000) return false;
          checksWhenItCame = run.device.endingChecks();
          return true;
        },
        c.ending);
    EXPECT_EQ(run.run(kToTheBatchFileName), c.status);
    ASSERT_NE(checksWhenItCame, 0u);
    // Each entry is one check: the search stopped at the one that met the
    // ending (the output that follows may check once more).
    EXPECT_LE(run.device.endingChecks() - checksWhenItCame, 2u) << "the search went on";
    EXPECT_FALSE(run.dir.exists("NIGHT.BAT"));
    EXPECT_FALSE(run.dir.exists("night.BAT"));
    const Screen& last = run.last();
    const int name = rowHolding(last, "Enter batch-filename");
    ASSERT_NE(name, 0) << last.toString();
    EXPECT_EQ(last.trimmedRow(name + 1), c.status == 255 ? "^C" : "");
    for (int r = name + 2; r <= kScreenRows; ++r) EXPECT_EQ(last.trimmedRow(r), "") << r;
  }
}

}  // namespace
}  // namespace zev::test
