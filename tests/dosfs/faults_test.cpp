// Real faults: a full file system, a read-only one, a file that became a
// directory, and saves killed at random points. After each the files must be
// byte for byte as before, or wholly new.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_files.hpp"
#include "tests/support/small_disk.hpp"
#include "tests/support/test_seed.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/dosfs/text_fixture.hpp"

namespace zev::dos {
namespace {

using enum DosError;

using test::TempDir;

Environment noDrives() {
  return [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
}

// The shared small tmpfs, with the file system the file layer sees on it.
class SmallDisk : public test::SmallDisk {
 protected:
  FileSystem fs() const { return FileSystem(mountPoint, noDrives()); }
};

TEST_F(SmallDisk, AFailedAppendIsTakenBackWholly) {
  struct Case {
    const char* label;
    std::string before;
    int linesBeforeTheFailure;
  };
  // A page holds 4096 bytes: the lines fit into the first page until they
  // reach past it, where the full disk has no page to give.
  const Case cases[] = {
      {"mark at the end of a full page", std::string(4095, 'a') + "\x1a", 0},
      {"mark with bytes behind it", std::string(3990, 'b') + "\x1a" + std::string(105, 'z'), 0},
      {"two lines fit, the third does not", std::string(3000, 'c') + "\x1a", 2},
      {"no mark", std::string(4000, 'd'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ::unlink((mountPoint + "/filler").c_str());
    write("night.bat", c.before);
    fillUp();
    AppendFile file;
    ASSERT_EQ(file.openForAppend(fs(), "NIGHT.BAT"), kOk);
    const std::string line(400, 'L');
    for (int i = 0; i < c.linesBeforeTheFailure; ++i) ASSERT_EQ(file.writeLine(line), kOk);
    EXPECT_EQ(file.writeLine(line), kDiskWriteError);
    EXPECT_EQ(file.writeLine("ZEV"), kDiskWriteError);  // the failure sticks
    EXPECT_EQ(file.close(), kOk);
    EXPECT_EQ(read("night.bat"), c.before);
  }
}

TEST_F(SmallDisk, ANewBatchFileThatCannotBeWrittenIsRemoved) {
  fillUp();
  AppendFile file;
  ASSERT_EQ(file.create(fs(), "NEW.BAT"), kOk);
  EXPECT_EQ(file.writeLine("ZEV A "), kDiskWriteError);
  EXPECT_EQ(file.close(), kOk);
  EXPECT_FALSE(dir.exists("disk/NEW.BAT"));
}

TEST_F(SmallDisk, AFailedReplaceKeepsTheOldFile) {
  write("paths.zev", "ARJ=C:\\ARJ\\ARJ.EXE\r\n");
  fillUp();
  ReplaceFile file;
  ASSERT_EQ(file.create(fs(), "PATHS.ZEV"), kOk);
  // Lines are gathered before they are written: the failure may come from
  // either call, and must come from one of them.
  DosError error = file.writeLine("ARJ=D:\\NEW\\ARJ.EXE");
  if (error == kOk) error = file.close();
  EXPECT_EQ(error, kDiskWriteError);
  EXPECT_EQ(read("paths.zev"), "ARJ=C:\\ARJ\\ARJ.EXE\r\n");
  ::unlink((mountPoint + "/filler").c_str());
  ::unlink((mountPoint + "/paths.zev").c_str());
  EXPECT_TRUE(std::filesystem::is_empty(mountPoint)) << "a temporary file was left behind";
}

TEST_F(SmallDisk, AReadOnlyFileSystemIsWriteProtected) {
  write("paths.zev", "OLD\r\n");
  write("night.bat", "ZEV\r\n\x1a");
  if (!remountReadOnly()) GTEST_SKIP() << "cannot remount read-only: " << std::strerror(errno);
  ReplaceFile replace;
  EXPECT_EQ(replace.create(fs(), "PATHS.ZEV"), kWriteProtected);
  AppendFile append;
  EXPECT_EQ(append.openForAppend(fs(), "NIGHT.BAT"), kWriteProtected);
  AppendFile created;
  EXPECT_EQ(created.create(fs(), "NEW.BAT"), kWriteProtected);
  EXPECT_EQ(created.create(fs(), "NIGHT.BAT"), kWriteProtected);
  EXPECT_EQ(read("paths.zev"), "OLD\r\n");
  EXPECT_EQ(read("night.bat"), "ZEV\r\n\x1a");
  // Reading and searching still work.
  EXPECT_TRUE(fs().findFile("*.BAT"));
  TextReader reader;
  EXPECT_EQ(reader.open(fs(), "PATHS.ZEV"), kOk);
}

TEST(Faults, AFileThatBecameADirectoryIsNotReplaced) {
  TempDir dir;
  dir.write("paths.zev", "OLD\r\n");
  const FileSystem fs(dir.path(), noDrives());
  ReplaceFile file;
  ASSERT_EQ(file.create(fs, "PATHS.ZEV"), kOk);
  ASSERT_EQ(file.writeLine("NEW"), kOk);
  ASSERT_EQ(::unlink((dir / "paths.zev").c_str()), 0);
  dir.write("paths.zev/inside", "kept");
  EXPECT_EQ(file.close(), kAccessDenied);
  EXPECT_EQ(dir.read("paths.zev/inside"), "kept");
  EXPECT_FALSE(fs.findFile("*.*"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
      << "a temporary file was left behind";
}

TEST(Faults, AFileMadeReadOnlyBeforeTheCloseIsNotReplaced) {
  TempDir dir;
  dir.write("paths.zev", "OLD\r\n");
  const FileSystem fs(dir.path(), noDrives());
  ReplaceFile file;
  ASSERT_EQ(file.create(fs, "PATHS.ZEV"), kOk);
  ASSERT_EQ(file.writeLine("NEW"), kOk);
  ASSERT_EQ(::chmod((dir / "paths.zev").c_str(), 0444), 0);
  EXPECT_EQ(file.close(), kAccessDenied);
  EXPECT_EQ(dir.read("paths.zev"), "OLD\r\n");
}

// Forks a child that saves in a loop and kills it after a random delay;
// `check` then looks at what is on disk.
template <typename Save>
void killSaveAfter(Save save, std::chrono::microseconds delay) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (unsigned i = 0;; ++i) save(i);
  }
  std::this_thread::sleep_for(delay);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself";
}

template <typename Save>
void killSavesAtRandom(Save save, int rounds, const std::function<void()>& check) {
  std::mt19937_64 random(test::testSeed());
  std::uniform_int_distribution<int> delay(0, 3000);
  for (int round = 0; round < rounds; ++round) {
    killSaveAfter(save, std::chrono::microseconds(delay(random)));
    check();
  }
}

// Saves into "paths.zev" killed at random: one settings file is there
// after every kill, whole, the old contents or the new; both outcomes must
// come up, or the test has shown nothing. An old file under capitals is
// replaced and then renamed, so there it may also be the new contents still
// under the old name.
TEST(Faults, AKilledReplaceLeavesTheOldOrTheNewFileAndBothHappen) {
  for (const char* oldName : {"paths.zev", "PATHS.ZEV"}) {
    SCOPED_TRACE(oldName);
    TempDir dir;
    const FileSystem fs(dir.path(), noDrives());
    // Large enough to take several writes, so a kill can land between them.
    const auto contents = [](const char* variant) {
      std::string bytes;
      for (int i = 0; i < 2000; ++i) bytes += "LINE " + std::string(variant) + " " + std::to_string(i) + "\r\n";
      return bytes;
    };
    const std::string oldFile = contents("old");
    const std::string newFile = contents("new");
    const auto saveOnce = [&] {
      ReplaceFile file;
      if (file.create(fs, "paths.zev") != kOk) return false;
      for (int n = 0; n < 2000; ++n)
        if (file.writeLine("LINE new " + std::to_string(n)) != kOk) return false;
      return file.close() == kOk;
    };
    const auto save = [&](unsigned) {
      if (!saveOnce()) ::_exit(2);
    };
    const auto settingsFiles = [&] {
      std::vector<std::string> names;
      for (const std::string& name : entriesIn(dir.path()))
        if (name.front() != '.') names.push_back(name);
      return names;
    };
    // How long one save takes here sets the spread of the kills: from
    // before the first save can end to well after it.
    dir.write(oldName, oldFile);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(saveOnce());
    const auto once =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    std::mt19937_64 random(test::testSeed());
    auto spread = std::max(once * 4, std::chrono::microseconds(200));
    int oldSeen = 0;
    int newSeen = 0;
    for (int round = 0; round < 400 && (round < 50 || oldSeen == 0 || newSeen == 0); ++round) {
      for (const std::string& name : settingsFiles()) ::unlink((dir / name).c_str());
      dir.write(oldName, oldFile);
      std::uniform_int_distribution<std::chrono::microseconds::rep> delay(0, spread.count());
      killSaveAfter(save, std::chrono::microseconds(delay(random)));
      const std::vector<std::string> names = settingsFiles();
      ASSERT_EQ(names.size(), 1u) << "one settings file, whatever the moment of the kill";
      const std::string now = dir.read(names.front());
      ASSERT_TRUE(now == oldFile || now == newFile) << "a mix of " << now.size() << " bytes";
      if (now == oldFile) {
        ASSERT_EQ(names.front(), oldName) << "the old contents under the new name";
      }
      ++(now == oldFile ? oldSeen : newSeen);
      // A machine slower or faster than the measure: the spread follows.
      if (round % 10 == 9 && newSeen == 0) spread = std::min(spread * 2, std::chrono::microseconds(200000));
      if (round % 10 == 9 && oldSeen == 0) spread /= 2;
    }
    std::printf("old file %d times, new file %d times\n", oldSeen, newSeen);
    EXPECT_GT(oldSeen, 0) << "no kill landed before a save was complete";
    EXPECT_GT(newSeen, 0) << "no save was ever complete";
    // Whatever temporary files the kills left are hidden from every search.
    for (const std::string& name : settingsFiles()) ASSERT_EQ(::unlink((dir / name).c_str()), 0);
    for (const char* pattern : {"*.*", "*", "*ZEV*", "?PATHS*"}) EXPECT_FALSE(fs.findFile(pattern)) << pattern;
  }
}

TEST(Faults, AKilledAppendLeavesWholeLines) {
  TempDir dir;
  const FileSystem fs(dir.path(), noDrives());
  dir.write("night.bat", "ZEV A \r\n\x1a");
  const std::string line = "ZEV D C: A W B ";
  killSavesAtRandom(
      [&](unsigned) {
        AppendFile file;
        if (file.openForAppend(fs, "NIGHT.BAT") != kOk) ::_exit(2);
        if (file.writeLine(line) != kOk) ::_exit(3);
        if (file.close() != kOk) ::_exit(4);
      },
      50,
      [&] {
        const std::string now = dir.read("night.bat");
        std::string expected = "ZEV A \r\n";
        while (expected.size() < now.size()) expected += line + "\r\n";
        // Either the mark is still there or it gave way to whole lines.
        ASSERT_TRUE(now == "ZEV A \r\n\x1a" || now == expected) << now;
      });
}

}  // namespace
}  // namespace zev::dos
