// The batch file's name meeting the file system: links, FIFOs and devices,
// names with accents, a full disk, and how often the folder is looked at.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/batch/scenario.hpp"
#include "tests/support/case_name.hpp"
#include "tests/support/small_disk.hpp"

namespace zev::test {
namespace {

constexpr std::string_view kListPass = "NNY";  // "ZEV L"
constexpr std::string_view kSaved = "File has been appended/saved !";

TEST(BatchFileNames, MappedDriveWritesIntoItsFolder) {
  Scenario s;
  s.dir.mkdir("drive-d");
  s.environment["ZEV_DRIVE_D"] = s.dir / "drive-d";
  EXPECT_EQ(s.run(std::string(kOpen) + std::string(kListPass) + writeTo("d:night") + "N"), 0);
  EXPECT_EQ(s.dir.read("drive-d/NIGHT.BAT"), "ZEV L\r\n");
}

struct RefusedEntry {
  const char* what;
  const char* reply;
  const char* shownName;
  std::function<void(const TempDir&)> layOut;
};

void PrintTo(const RefusedEntry& c, std::ostream* os) { *os << c.what; }

class BatchFileRefused : public ::testing::TestWithParam<RefusedEntry> {};

// Anything but an ordinary file is a file that cannot be opened: the
// dialogue's own message, status 0, the line never reported saved, and no
// file made anywhere (a dangling link's target least of all).
TEST_P(BatchFileRefused, TheDialoguesOwnMessageAndNothingCreated) {
  const RefusedEntry& c = GetParam();
  Scenario s;
  c.layOut(s.dir);
  const std::vector<std::string> before = entriesIn(s.dir.path());
  EXPECT_EQ(s.run(std::string(kOpen) + std::string(kListPass) + writeTo(c.reply) + "N"), 0);
  EXPECT_EQ(s.windowRow(8), std::string("Error accessing drive using filename ") + c.shownName);
  EXPECT_EQ(s.windowRow(9), kThankYou);
  EXPECT_FALSE(s.anyFrameShows(kSaved));
  EXPECT_EQ(entriesIn(s.dir.path()), before);
  EXPECT_FALSE(s.dir.exists("elsewhere/night.bat"));
}

INSTANTIATE_TEST_SUITE_P(
    NotAnOrdinaryFile, BatchFileRefused,
    ::testing::Values(
        RefusedEntry{"a dangling link into another folder", "night", "NIGHT.BAT",
                     [](const TempDir& dir) {
                       dir.mkdir("elsewhere");
                       ::symlink("elsewhere/night.bat", (dir / "NIGHT.BAT").c_str());
                     }},
        RefusedEntry{"a dangling link in another case", "night", "NIGHT.BAT",
                     [](const TempDir& dir) { ::symlink("elsewhere.bat", (dir / "night.bat").c_str()); }},
        RefusedEntry{"a FIFO without a reader", "fifo", "FIFO.BAT",
                     [](const TempDir& dir) { ::mkfifo((dir / "FIFO.BAT").c_str(), 0644); }},
        RefusedEntry{"a link to a device", "full", "FULL.BAT",
                     [](const TempDir& dir) { ::symlink("/dev/full", (dir / "FULL.BAT").c_str()); }},
        RefusedEntry{"a directory", "night", "NIGHT.BAT",
                     [](const TempDir& dir) { dir.mkdir("night.bat"); }}),
    NamedByWhat());

TEST(BatchFileNames, TheLineGoesToTheFileTheProbeFoundNotToAFifoBesideIt) {
  Scenario s;
  ASSERT_EQ(::mkfifo((s.dir / "NIGHT.bat").c_str(), 0644), 0);
  s.dir.write("night.BAT", "REM OLD\r\n");
  EXPECT_EQ(s.run(std::string(kOpen) + std::string(kListPass) + writeTo("night") + "N"), 0);
  EXPECT_EQ(s.dir.read("night.BAT"), "REM OLD\r\nZEV L\r\n");
  EXPECT_TRUE(s.anyFrameShows(kSaved));
}

TEST(BatchFileNames, ATypedAccentNamesTheFileInTheLocalesCharacterSet) {
  Scenario s;
  s.environment["LANG"] = "C.UTF-8";
  // "nété" typed: code page 437 byte 130 is e acute; only a-z are up-cased.
  EXPECT_EQ(s.run(std::string(kOpen) + std::string(kListPass) + writeTo("n\x82t\x82") + "N"), 0);
  EXPECT_EQ(entriesIn(s.dir.path()), std::vector<std::string>{"N\xc3\xa9T\xc3\xa9.BAT"});
  EXPECT_EQ(s.dir.read("N\xc3\xa9T\xc3\xa9.BAT"), "ZEV L\r\n");
  // The second time the file is found under its code page 437 spelling.
  Scenario again;
  again.environment["LANG"] = "C.UTF-8";
  std::filesystem::rename(s.dir / "N\xc3\xa9T\xc3\xa9.BAT", again.dir / "n\xc3\xa9t\xc3\xa9.bat");
  EXPECT_EQ(again.run(std::string(kOpen) + std::string(kListPass) + writeTo("N\x82T\x82") + "N"), 0);
  EXPECT_EQ(again.dir.read("n\xc3\xa9t\xc3\xa9.bat"), "ZEV L\r\nZEV L\r\n");
}

// A new batch file in a large folder: the probe's pass over the folder is
// the only one; the create takes what the probe saw.
TEST(BatchFileNames, ANewFileInALargeFolderTakesOnePassOverIt) {
  TempDir dir;
  constexpr int kEntries = 2000;
  for (int i = 0; i < kEntries; ++i) dir.write("f" + std::to_string(i) + ".txt", "");
  dos::FileSystem files(dir.path(), [](const std::string&) { return std::nullopt; });
  int entriesLookedAt = 0;
  files.setCheckpoint([&] { ++entriesLookedAt; });
  ScriptedDevice device(std::string(kOpen) + std::string(kListPass) + writeTo("new") + "N");
  EXPECT_EQ(batch::runCreator(device, files), 0);
  EXPECT_EQ(dir.read("NEW.BAT"), "ZEV L\r\n");
  EXPECT_GE(entriesLookedAt, kEntries);
  EXPECT_LT(entriesLookedAt, 2 * kEntries) << "the folder was looked through twice";
}

class BatchFileFullDisk : public SmallDisk {};

TEST_F(BatchFileFullDisk, AFullDiskEndsWithRuntimeError101AndNoFile) {
  fillUp();
  Scenario s;
  s.environment["ZEV_DRIVE_F"] = mountPoint;
  EXPECT_EQ(s.run(std::string(kOpen) + std::string(kListPass) + writeTo("f:full") + "N"), 101);
  EXPECT_EQ(s.windowRow(8), "Runtime error 101 at reviewAndWriteBatchFile.");
  EXPECT_EQ(rowHolding(s.last(), kThankYou), 0);
  EXPECT_FALSE(s.anyFrameShows(kSaved));
  EXPECT_EQ(entriesIn(mountPoint), std::vector<std::string>{"filler"}) << "the new file is removed again";
}

}  // namespace
}  // namespace zev::test
