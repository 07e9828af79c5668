// The settings files and tool paths meeting the file system: dangling links,
// names with accents, and how often the folder is looked at on start.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/config/scenario.hpp"

namespace zev::config::test {
namespace {

using zev::test::entriesIn;

// A dangling link under a settings file's name is a name that cannot be
// created: the dialogue's own message, and the link's target never made.
TEST(ConfigFileNames, ADanglingSettingsFileLinkIsNotFollowed) {
  for (const FailedSave& c : failedSaves("paths.zev", "NETMAIL.ZEV")) {
    SCOPED_TRACE(c.file);
    TempDir here;
    here.mkdir("elsewhere");
    ASSERT_EQ(::symlink("elsewhere/target.zev", (here / c.file).c_str()), 0);
    const dos::FileSystem files = filesWithDriveC(here);
    Scenario one(files);
    one.kit.gotoXY(1, 5);
    EXPECT_EQ(one.step([&] {
                one.conf.loadSettings();
                (one.conf.*c.save)();
              }),
              0);
    EXPECT_EQ(one.device.lastFrame().trimmedRow(5), c.message);
    EXPECT_TRUE(entriesIn(here / "elsewhere").empty()) << "the link's target was created";
    std::vector<std::string> expected = {"elsewhere", c.file};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entriesIn(here.path()), expected);
  }
}

TEST(ConfigFileNames, AToolFolderWithAnAccentIsFoundByItsCodePage437Spelling) {
  TempDir dir;
  dir.write("c/jos\xc3\xa9/arj.exe", "");
  const dos::FileSystem files(dir.path(), [&](const std::string& name) -> std::optional<std::string> {
    if (name == "ZEV_DRIVE_C") return dir / "c";
    if (name == "LANG") return "C.UTF-8";
    return std::nullopt;
  });
  // "josé" typed: code page 437 byte 130 is e acute.
  Scenario one(files, "yc:\\jos\x82\r\r\r\r\r\rn");
  one.conf.pathsFileFound = true;
  EXPECT_EQ(one.step([&] { one.conf.editToolPaths(); }), 0);
  EXPECT_EQ(one.conf.toolPathTable[ToolSlot::ARJ], "C:\\JOS\x82\\ARJ.EXE");
  EXPECT_EQ(one.everythingShown().find("Warning"), std::string::npos);
}

// Neither settings file exists in a large current folder: the start looks
// through it once for both names, not once per name.
TEST(ConfigFileNames, StartingWithoutSettingsFilesTakesOnePassOverTheFolder) {
  TempDir dir;
  constexpr int kEntries = 2000;
  for (int i = 0; i < kEntries; ++i) dir.write("f" + std::to_string(i) + ".txt", "");
  dos::FileSystem files = filesWithDriveC(dir);
  int entriesLookedAt = 0;
  files.setCheckpoint([&] { ++entriesLookedAt; });
  Scenario one(files);
  EXPECT_EQ(one.step([&] { one.conf.loadSettings(); }), 0);
  EXPECT_FALSE(one.conf.pathsFileFound);
  EXPECT_FALSE(one.conf.netmailFileValid);
  EXPECT_GE(entriesLookedAt, kEntries);
  EXPECT_LT(entriesLookedAt, 2 * kEntries) << "the folder was looked through twice";
}

}  // namespace
}  // namespace zev::config::test
