// Which file a settings save replaces, the name it ends up under, the calls
// whose failures it must see, and the save rewritten in place where the
// folder may not be written.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_files.hpp"
#include "tests/dosfs/text_fixture.hpp"
#include "tests/support/small_disk.hpp"
#include "tests/support/temp_dir.hpp"

namespace zev::dos {
namespace {

using enum DosError;
using test::TempDir;

DosError save(const FileSystem& fs, const std::string& name, const std::vector<std::string>& lines) {
  ReplaceFile file;
  if (const DosError error = file.create(fs, name); error != kOk) return error;
  for (const std::string& line : lines) {
    if (const DosError error = file.writeLine(line); error != kOk) return error;
  }
  return file.close();
}

// Entries beside the settings file that share its name but for case. The
// save takes the file a load reads, and leaves everything else as it was.
TEST(ReplaceChoice, TheSaveTakesTheOrdinaryFileALoadReads) {
  enum class Kind { kFile, kFolder, kLinkToFolder, kFifo, kDevice };
  struct Entry {
    const char* name;
    Kind kind;
  };
  struct Case {
    const char* label;
    std::vector<Entry> entries;
    const char* replaced;  // the file whose contents become the new ones
  };
  const Case cases[] = {
      {"a folder first in byte order", {{"PATHS.ZEV", Kind::kFolder}, {"Paths.zev", Kind::kFile}}, "Paths.zev"},
      {"a link to a folder", {{"PATHS.ZEV", Kind::kLinkToFolder}, {"Paths.zev", Kind::kFile}}, "Paths.zev"},
      {"a FIFO", {{"PATHS.ZEV", Kind::kFifo}, {"Paths.zev", Kind::kFile}}, "Paths.zev"},
      {"a device", {{"PATHS.ZEV", Kind::kDevice}, {"Paths.zev", Kind::kFile}}, "Paths.zev"},
      {"a folder under the exact spelling", {{"paths.zev", Kind::kFolder}, {"PATHS.ZEV", Kind::kFile}}, "PATHS.ZEV"},
      {"two files, the first in byte order", {{"Paths.zev", Kind::kFile}, {"PATHS.ZEV", Kind::kFile}}, "PATHS.ZEV"},
      {"two files, the exact spelling", {{"PATHS.ZEV", Kind::kFile}, {"paths.zev", Kind::kFile}}, "paths.zev"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    dir.mkdir("target");
    for (const Entry& entry : c.entries) {
      const std::string path = dir / entry.name;
      switch (entry.kind) {
        case Kind::kFile: dir.write(entry.name, std::string("OLD ") + entry.name + "\r\n"); break;
        case Kind::kFolder: dir.mkdir(entry.name); break;
        case Kind::kLinkToFolder: ASSERT_EQ(::symlink("target", path.c_str()), 0); break;
        case Kind::kFifo: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); break;
        case Kind::kDevice: ASSERT_EQ(::symlink("/dev/null", path.c_str()), 0); break;
      }
    }
    const FileSystem fs = fileSystemIn(dir);
    ASSERT_EQ(save(fs, "paths.zev", {"NEW"}), kOk);
    const bool renamed = std::string(c.replaced) != "paths.zev" && c.entries[0].name != std::string("paths.zev");
    // The file replaced ends up as "paths.zev" where that name was free.
    EXPECT_EQ(dir.read(renamed ? "paths.zev" : c.replaced), "NEW\r\n");
    if (renamed) {
      EXPECT_FALSE(dir.exists(c.replaced));
    }
    for (const Entry& entry : c.entries) {
      if (entry.name == std::string(c.replaced)) continue;
      if (entry.kind == Kind::kFile) {
        EXPECT_EQ(dir.read(entry.name), std::string("OLD ") + entry.name + "\r\n");
      }
      struct stat info {};
      EXPECT_EQ(::lstat((dir / entry.name).c_str(), &info), 0) << entry.name << " went";
    }
  }
}

// A "paths.zev" made by someone else while the save wrote "PATHS.ZEV": the
// new contents stay under the old name and the other file is left alone.
TEST(ReplaceChoice, TheRenameToTheNameAskedForNeverReplacesAFile) {
  TempDir dir;
  dir.write("PATHS.ZEV", "OLD\r\n");
  FileSystem fs = fileSystemIn(dir);
  fs.setFaultsForTests([&](FileCall call) {
    if (call == FileCall::kSync && !dir.exists("paths.zev")) dir.write("paths.zev", "THEIRS\r\n");
    return kOk;
  });
  ASSERT_EQ(save(fs, "paths.zev", {"NEW"}), kOk);
  EXPECT_EQ(dir.read("paths.zev"), "THEIRS\r\n");
  EXPECT_EQ(dir.read("PATHS.ZEV"), "NEW\r\n");
}

// ---------------------------------------------------------------------------
// A folder the user may not write. Root may write every folder, so these
// run the save in a child as "nobody".

// Runs `body` in a child process as the user "nobody" and returns its exit
// status; -1 where this process cannot change its user (not root).
int asNobody(const std::function<int()>& body) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || nobody == nullptr) return -1;
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(99);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

constexpr const char* kNotRoot = "needs root, to run the save as a user who may not write the folder";

// Exit statuses of the child: its DosError number, or these.
constexpr int kSavedBeside = 0;
constexpr int kSavedInPlace = 1;

int saveAndTell(const FileSystem& fs, const std::vector<std::string>& lines) {
  ReplaceFile file;
  DosError error = file.create(fs, "paths.zev");
  for (const std::string& line : lines) {
    if (error == kOk) error = file.writeLine(line);
  }
  if (error == kOk) error = file.close();
  if (error != kOk) return number(error);
  return file.rewroteInPlace() ? kSavedInPlace : kSavedBeside;
}

class ReadOnlyFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << kNotRoot;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  }
  // The settings file anyone may write, in the folder only root may write.
  void settingsFile(const std::string& name, const std::string& bytes) const {
    dir.write(name, bytes);
    ASSERT_EQ(::chmod((dir / name).c_str(), 0666), 0);
  }

  TempDir dir;
};

// The new contents longer and shorter than the old: written over the old
// file, which keeps its name, its bits and its place, nothing beside it.
TEST_F(ReadOnlyFolder, TheSaveRewritesTheFileInPlace) {
  const std::vector<std::string> longer = {"ARJ=C:\\ARJ\\ARJ.EXE", "ZIP=C:\\PKZIP\\PKUNZIP.EXE"};
  const std::vector<std::string> shorter = {"ARJ=A"};
  for (const auto* lines : {&longer, &shorter}) {
    SCOPED_TRACE(lines->size());
    settingsFile("Paths.zev", "ARJ=C:\\OLD\\ARJ.EXE\r\nLHA=C:\\OLD\\LHA.EXE\r\n");
    const FileSystem fs = fileSystemIn(dir);
    EXPECT_EQ(asNobody([&] { return saveAndTell(fs, *lines); }), kSavedInPlace);
    std::string expected;
    for (const std::string& line : *lines) expected += line + "\r\n";
    EXPECT_EQ(dir.read("Paths.zev"), expected);
    EXPECT_EQ(entriesIn(dir.path()), std::vector<std::string>{"Paths.zev"});
    struct stat info {};
    ASSERT_EQ(::stat((dir / "Paths.zev").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666u);
  }
}

// Every call of the rewrite failing in turn, for new contents longer and
// shorter than the old: the old contents are back whole.
TEST_F(ReadOnlyFolder, AFailedRewriteInPlacePutsTheOldContentsBack) {
  const std::string old = "ARJ=C:\\OLD\\ARJ.EXE\r\nLHA=C:\\OLD\\LHA.EXE\r\n";
  for (const FileCall failing : {FileCall::kWrite, FileCall::kSync}) {
    for (const std::size_t length : {std::size_t{3}, std::size_t{200}}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(failing)) + ", new line of " + std::to_string(length));
      settingsFile("paths.zev", old);
      FileSystem fs = fileSystemIn(dir);
      fs.setFaultsForTests([&](FileCall call) { return call == failing ? kWriteFault : kOk; });
      EXPECT_EQ(asNobody([&] { return saveAndTell(fs, {std::string(length, 'X')}); }), number(kWriteFault));
      EXPECT_EQ(dir.read("paths.zev"), old);
      EXPECT_EQ(entriesIn(dir.path()), std::vector<std::string>{"paths.zev"});
    }
  }
}

// Neither a file beside it nor the file itself may be written: refused.
TEST_F(ReadOnlyFolder, AFileTheUserMayNotWriteIsRefused) {
  dir.write("paths.zev", "OLD\r\n");
  ASSERT_EQ(::chmod((dir / "paths.zev").c_str(), 0644), 0);
  const FileSystem fs = fileSystemIn(dir);
  EXPECT_EQ(asNobody([&] { return saveAndTell(fs, {"NEW"}); }), number(kAccessDenied));
  EXPECT_EQ(dir.read("paths.zev"), "OLD\r\n");
}

// A disk that fills while the longer contents are written over the old
// file: the save fails with the full disk and the old file is whole.
class ReadOnlyFolderOnASmallDisk : public test::SmallDisk {};

TEST_F(ReadOnlyFolderOnASmallDisk, AFullDiskDuringTheRewriteKeepsTheOldFile) {
  if (::geteuid() != 0) GTEST_SKIP() << kNotRoot;
  const std::string old = "ARJ=C:\\OLD\\ARJ.EXE\r\n";
  write("paths.zev", old);
  ASSERT_EQ(::chmod((mountPoint + "/paths.zev").c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(mountPoint.c_str(), 0755), 0);
  fillUp();
  const FileSystem fs(mountPoint, [](const std::string&) { return std::nullopt; });
  // Past the page the old file has: the full disk has no page to give.
  EXPECT_EQ(asNobody([&] { return saveAndTell(fs, {std::string(5000, 'N')}); }), number(kDiskWriteError));
  EXPECT_EQ(read("paths.zev"), old);
}

}  // namespace
}  // namespace zev::dos
