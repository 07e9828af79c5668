// The checkpoint a long file operation calls, and an ending thrown from it:
// every file class cleans up on the way out.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_files.hpp"
#include "platform/dos_text.hpp"
#include "tests/support/temp_dir.hpp"

namespace zev::dos {
namespace {

using enum DosError;
using test::TempDir;

struct Ended {};

// Asked of each number in turn, as POSIX allows everywhere (/proc/self/fd
// is Linux's). A leaked descriptor takes the lowest free number, so the
// first few thousand are enough whatever the limit.
std::size_t openDescriptors() {
  rlimit limit{};
  const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 4096 ? limit.rlim_cur : 4096;
  std::size_t open = 0;
  for (rlim_t fd = 0; fd < last; ++fd)
    if (::fcntl(static_cast<int>(fd), F_GETFD) != -1) ++open;
  return open;
}

std::vector<std::string> entriesIn(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class Checkpoint : public ::testing::Test {
 protected:
  void SetUp() override {
    fs = FileSystem(dir.path(), [](const std::string&) { return std::nullopt; });
    fs.setCheckpoint([this] {
      ++calls;
      if (calls == endAt) throw Ended{};
    });
  }

  // Enough entries that a scan of the folder passes the checkpoint often.
  void fillFolder(const std::string& relative, int count) const {
    dir.mkdir(relative);
    for (int i = 0; i < count; ++i) dir.write(relative + "/file" + std::to_string(i) + ".txt", "");
  }

  TempDir dir;
  FileSystem fs{"."};
  int calls = 0;
  int endAt = -1;  // never
};

TEST_F(Checkpoint, ReadingALargeFilePassesItBetweenBlocksAndEndsCleanly) {
  std::string text;
  while (text.size() < (1u << 20)) text += "ARJ=C:\\ARJ\\ARJ.EXE\r\n";
  dir.write("paths.zev", text);
  {
    TextReader reader;
    ASSERT_EQ(reader.open(fs, "PATHS.ZEV"), kOk);
    std::string line;
    bool atEnd = false;
    while (reader.endOfFile(atEnd) == kOk && !atEnd) ASSERT_EQ(reader.readLine(line), kOk);
  }
  EXPECT_GE(calls, 16) << "1 MiB is 16 blocks of 64 KiB";

  const std::size_t before = openDescriptors();
  calls = 0;
  endAt = 5;
  std::size_t lines = 0;
  EXPECT_THROW(
      {
        TextReader reader;
        ASSERT_EQ(reader.open(fs, "PATHS.ZEV"), kOk);
        std::string line;
        bool atEnd = false;
        while (reader.endOfFile(atEnd) == kOk && !atEnd && reader.readLine(line) == kOk) ++lines;
      },
      Ended);
  EXPECT_GT(lines, 0u);
  EXPECT_LT(lines, text.size() / 21);
  EXPECT_EQ(openDescriptors(), before) << "the reader's descriptor is closed";
}

TEST_F(Checkpoint, ASearchPassesItBetweenEntriesAndEndsCleanly) {
  fillFolder("many", 1000);
  EXPECT_FALSE(fs.findFile("MANY\\*.EXE"));
  EXPECT_GE(calls, 1000);
  const std::size_t before = openDescriptors();
  calls = 0;
  endAt = 100;
  EXPECT_THROW((void)fs.findFile("MANY\\*.EXE"), Ended);
  EXPECT_EQ(openDescriptors(), before) << "the directory is closed";
}

TEST_F(Checkpoint, AnEndingWhileANameIsResolvedCreatesNothing) {
  fillFolder("many", 1000);
  const std::vector<std::string> before = entriesIn(dir / "many");
  const std::size_t descriptors = openDescriptors();
  // A name not spelt exactly as on disk is looked for among all entries.
  endAt = 500;
  EXPECT_THROW(
      {
        AppendFile file;
        (void)file.create(fs, "MANY\\NEW.BAT");
      },
      Ended);
  calls = 0;
  EXPECT_THROW(
      {
        ReplaceFile file;
        (void)file.create(fs, "MANY\\PATHS.ZEV");
      },
      Ended);
  EXPECT_EQ(entriesIn(dir / "many"), before);
  EXPECT_EQ(openDescriptors(), descriptors);
}

TEST_F(Checkpoint, AnEndingWhileFilesAreOpenTakesTheirWritesBack) {
  fillFolder("many", 100);
  dir.write("night.bat", "ZEV A \r\n\x1a");
  dir.write("paths.zev", "ARJ=OLD\r\n");
  const std::size_t descriptors = openDescriptors();
  endAt = 50;
  EXPECT_THROW(
      {
        AppendFile batch;
        ASSERT_EQ(batch.openForAppend(fs, "NIGHT.BAT"), kOk);
        ASSERT_EQ(batch.writeLine("ZEV L"), kOk);
        AppendFile created;
        ASSERT_EQ(created.create(fs, "NEW.BAT"), kOk);
        ASSERT_EQ(created.writeLine("ZEV B"), kOk);
        ReplaceFile settings;
        ASSERT_EQ(settings.create(fs, "PATHS.ZEV"), kOk);
        ASSERT_EQ(settings.writeLine("ARJ=NEW"), kOk);
        (void)fs.findFile("MANY\\*.EXE");  // the ending comes here
      },
      Ended);
  EXPECT_EQ(dir.read("night.bat"), "ZEV A \r\n\x1a");
  EXPECT_EQ(dir.read("paths.zev"), "ARJ=OLD\r\n");
  EXPECT_EQ(entriesIn(dir.path()), (std::vector<std::string>{"many", "night.bat", "paths.zev"}))
      << "no new batch file and no temporary file is left";
  EXPECT_EQ(openDescriptors(), descriptors);
}

// Waiting for a batch file another append holds, the run passes the
// checkpoint between its tries: Ctrl-Break or a signal ends the wait at
// once, with nothing written and no descriptor left.
TEST_F(Checkpoint, AnEndingWhileAnAppendWaitsForTheFileLeavesItAsItWas) {
  dir.write("night.bat", "ZEV A \r\n\x1a");
  const FileSystem quiet(dir.path(), [](const std::string&) { return std::nullopt; });
  AppendFile holder;
  ASSERT_EQ(holder.openForAppend(quiet, "NIGHT.BAT"), kOk);
  const std::size_t descriptors = openDescriptors();
  endAt = 3;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(
      {
        AppendFile waiting;
        // Spelt as on disk: no folder is scanned, the checkpoints are the wait's.
        (void)waiting.openForAppend(fs, "night.bat");
      },
      Ended);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kAppendLockWait) << "the ending waited for the lock";
  EXPECT_EQ(openDescriptors(), descriptors);
  ASSERT_EQ(holder.writeLine("ZEV HELD "), kOk);
  ASSERT_EQ(holder.close(), kOk);
  EXPECT_EQ(dir.read("night.bat"), "ZEV A \r\nZEV HELD \r\n");
}

}  // namespace
}  // namespace zev::dos
