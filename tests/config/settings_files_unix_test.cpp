// Loading a settings file that a Unix system can make fail in the middle.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/config/scenario.hpp"

namespace zev::config::test {
namespace {

TEST_F(ConfigTest, PathsFileThatFailsToReadEndsWithARuntimeError) {
  // A link to this process's own memory: a regular file whose first read
  // fails with an input/output error. It is Linux's /proc.
  if (!std::filesystem::is_regular_file("/proc/self/mem"))
    GTEST_SKIP() << "no /proc/self/mem here: no file whose read fails";
  std::filesystem::create_symlink("/proc/self/mem", dir / "paths.zev");
  dir.write("netmail.zev", "Joe\r\n2:280/1\r\nC:\\MAIL\r\n");
  device.type("nn");
  const int status = runProgram();
  EXPECT_GT(status, 0);
  char expected[64];
  std::snprintf(expected, sizeof expected, "Runtime error %03d at loadSettings.", status);
  const Screen& last = device.lastFrame();
  // Loading came right after the welcome pause: the report follows it.
  EXPECT_EQ(last.trimmedRow(15), expected);
  EXPECT_EQ(device.keysRead(), 0u);
}

}  // namespace
}  // namespace zev::config::test
