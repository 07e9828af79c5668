// A settings file saved onto a full disk: the run-time error of the failed
// write, and the old file byte for byte as it was, with no temporary file
// left beside it. Needs a small tmpfs, so root.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "config/configurator.hpp"
#include "platform/dos_files.hpp"
#include "tests/support/scripted_device.hpp"
#include "tests/support/small_disk.hpp"

namespace zev::config {
namespace {

class FullDisk : public zev::test::SmallDisk {
 protected:
  // What is on the disk besides the filler.
  std::size_t filesBesidesFiller() const {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(mountPoint))
      if (entry.path().filename() != "filler") ++n;
    return n;
  }

  int run(const std::string& keys) {
    device.type(keys);
    const dos::FileSystem files(mountPoint, [](const std::string&) { return std::nullopt; });
    return runConfigurator(device, files);
  }

  test::ScriptedDevice device;
};

TEST_F(FullDisk, APathsFileThatCannotBeWrittenStaysAsItWas) {
  const std::string old = "ARJ=C:\\ARJ\\ARJ.EXE\r\nZIP=C:\\PK\\PKUNZIP.EXE\r\n";
  write("paths.zev", old);
  fillUp();
  // Y to change the file (the welcome key), Enter keeps ARJ and ZIP, "0"
  // disables LHA so the new file differs, Enter for the last three, Y.
  EXPECT_EQ(run("y\r\r0\r\r\r\ry"), 101);
  EXPECT_EQ(read("paths.zev"), old);
  EXPECT_EQ(filesBesidesFiller(), 1u) << "no temporary file left behind";
  const Screen& last = device.lastFrame();
  const int question = last.cursorRow() - 3;
  EXPECT_EQ(last.trimmedRow(question), "Do you want to create a new PATHS.ZEV ?");
  EXPECT_EQ(last.trimmedRow(question + 2), "Runtime error 101 at savePathsFile.");
  EXPECT_EQ(last.toString().find("Thanks for using"), std::string::npos);
}

TEST_F(FullDisk, ANetmailFileThatCannotBeWrittenStaysAsItWas) {
  dir.write("mail/1.msg", "");
  const std::string old = "Old Sysop\r\n2:280/1\r\n" + (dir / "mail") + "\r\n";
  write("netmail.zev", old);
  fillUp();
  // N to the tool paths, Y to netmail, Y to change it, a new name, Enter
  // keeps the node number and the path, Y to write.
  EXPECT_EQ(run("nyyNew Sysop\r\r\ry"), 101);
  EXPECT_EQ(read("netmail.zev"), old);
  EXPECT_EQ(filesBesidesFiller(), 1u) << "no temporary file left behind";
  EXPECT_NE(device.lastFrame().toString().find("Runtime error 101 at saveNetmailFile."),
            std::string::npos);
}

}  // namespace
}  // namespace zev::config
