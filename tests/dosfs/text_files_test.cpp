// Reading, appending and replacing DOS text files on Unix: special files,
// links, owners and permission bits.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_files.hpp"
#include "platform/dos_text.hpp"
#include "platform/unix/host_files.hpp"
#include "tests/dosfs/text_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace zev::dos {
namespace {

using enum DosError;

using test::TempDir;

TEST(TextReader, OpenErrors) {
  TempDir dir;
  dir.mkdir("folder");
  dir.write("ok.txt", "x");
  const FileSystem fs = fileSystemIn(dir);
  struct Case {
    const char* name;
    DosError error;
  };
  const Case cases[] = {
      {"FOLDER", kAccessDenied}, {"MISSING.TXT", kFileNotFound}, {"NODIR\\OK.TXT", kPathNotFound},
      {"Q:OK.TXT", kInvalidDrive}, {"*.TXT", kPathNotFound},       {"C:OK.TXT", kOk},
      {"Ok.Txt", kOk},             {"OK.TXT\\", kPathNotFound},      {".OK", kPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextReader reader;
    EXPECT_EQ(reader.open(fs, c.name), c.error);
  }
}

TEST(TextReader, AReadFailureIsReported) {
  // Reading a directory through an open descriptor fails with EISDIR.
  TempDir dir;
  const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  host::DescriptorSource source(fd);
  TextLineReader reader(source);
  std::string line;
  EXPECT_EQ(reader.readLine(line), kAccessDenied);
  bool atEnd = false;
  EXPECT_EQ(reader.endOfFile(atEnd), kAccessDenied);
  ::close(fd);
}

// ---------------------------------------------------------------------------

TEST(AppendFile, RefusesWhatCannotBeWritten) {
  TempDir dir;
  dir.write("locked.bat", "RO\r\n", 0444);
  dir.write("others.bat", "W\r\n", 0402);  // others may write: not read-only
  dir.mkdir("folder.bat");
  const FileSystem fs = fileSystemIn(dir);
  struct Case {
    const char* name;
    DosError appendError;
    DosError createError;
  };
  const bool root = ::geteuid() == 0;
  const Case cases[] = {
      {"LOCKED.BAT", kAccessDenied, kAccessDenied},
      {"FOLDER.BAT", kAccessDenied, kAccessDenied},
      {"MISSING.BAT", kFileNotFound, kOk},
      {"*.BAT", kPathNotFound, kPathNotFound},
      {".BAT", kPathNotFound, kPathNotFound},
      {"Q:NIGHT.BAT", kInvalidDrive, kInvalidDrive},
      {"NODIR\\NIGHT.BAT", kPathNotFound, kPathNotFound},
      {"OTHERS.BAT", root ? kOk : kAccessDenied, root ? kOk : kAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppendFile append;
    EXPECT_EQ(append.openForAppend(fs, c.name), c.appendError);
    // An open append holds the file against every other, this process's too.
    EXPECT_EQ(append.close(), kOk);
    AppendFile created;
    EXPECT_EQ(created.create(fs, c.name), c.createError);
  }
  EXPECT_EQ(dir.read("locked.bat"), "RO\r\n");
  EXPECT_EQ(dir.read("others.bat"), "W\r\n");
}

// Only ordinary files are written or read: a device, a FIFO (with no reader,
// which an open would wait on for ever), a directory or a link to one of
// them is a file that cannot be opened, and a dangling link a name that
// cannot be created. Nothing is created on the way, and nothing waits.
TEST(OrdinaryFilesOnly, EverythingElseIsRefusedAndNothingIsCreated) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo.bat").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/null", (dir / "null.bat").c_str()), 0);
  ASSERT_EQ(::symlink("fifo.bat", (dir / "tofifo.bat").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere/target.bat", (dir / "dangling.bat").c_str()), 0);
  ASSERT_EQ(::symlink("missing.bat", (dir / "paths.zev").c_str()), 0);
  dir.mkdir("folder.bat");
  const FileSystem fs = fileSystemIn(dir);
  const std::vector<std::string> before = entriesIn(dir.path());
  struct Case {
    const char* name;
    DosError append;  // openForAppend
    DosError create;  // AppendFile::create
    DosError replace;
    DosError read;
  };
  const Case cases[] = {
      {"FIFO.BAT", kAccessDenied, kAccessDenied, kAccessDenied, kAccessDenied},
      {"NULL.BAT", kAccessDenied, kAccessDenied, kAccessDenied, kAccessDenied},
      {"TOFIFO.BAT", kAccessDenied, kAccessDenied, kAccessDenied, kAccessDenied},
      {"FOLDER.BAT", kAccessDenied, kAccessDenied, kAccessDenied, kAccessDenied},
      {"DANGLING.BAT", kFileNotFound, kAccessDenied, kAccessDenied, kFileNotFound},
      {"PATHS.ZEV", kFileNotFound, kAccessDenied, kAccessDenied, kFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppendFile append;
    EXPECT_EQ(append.openForAppend(fs, c.name), c.append);
    AppendFile created;
    EXPECT_EQ(created.create(fs, c.name), c.create);
    EXPECT_NE(created.writeLine("ZEV"), kOk);
    ReplaceFile replaced;
    EXPECT_EQ(replaced.create(fs, c.name), c.replace);
    TextReader reader;
    EXPECT_EQ(reader.open(fs, c.name), c.read);
  }
  EXPECT_EQ(entriesIn(dir.path()), before) << "nothing may be created, not even a link's target";
  EXPECT_FALSE(dir.exists("nowhere"));
}

// The open after a search takes the entry the search found, even where the
// name resolved afresh would pick another one.
TEST(FoundFile, TheOpenAfterASearchTakesTheEntryItFound) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "NIGHT.bat").c_str(), 0644), 0);  // first in byte order
  dir.write("night.BAT", "REM OLD\r\n");
  const FileSystem fs = fileSystemIn(dir);
  FoundFile found;
  ASSERT_TRUE(fs.findFile("NIGHT.BAT", found));
  {
    AppendFile file;
    ASSERT_EQ(file.openForAppend(found), kOk);
    ASSERT_EQ(file.writeLine("ZEV L"), kOk);
    ASSERT_EQ(file.close(), kOk);
  }
  EXPECT_EQ(dir.read("night.BAT"), "REM OLD\r\nZEV L\r\n");
  TextReader reader;
  ASSERT_EQ(reader.open(found), kOk);
  std::string line;
  ASSERT_EQ(reader.readLine(line), kOk);
  EXPECT_EQ(line, "REM OLD");
  // Without the search the name alone still meets the FIFO, and refuses it.
  AppendFile byName;
  EXPECT_EQ(byName.openForAppend(fs, "NIGHT.BAT"), kAccessDenied);
}

TEST(FoundFile, ACreateAfterASearchThatFoundNothing) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "FIFO.BAT").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("elsewhere.bat", (dir / "link.bat").c_str()), 0);
  const FileSystem fs = fileSystemIn(dir);
  struct Case {
    const char* name;
    DosError create;
  };
  const Case cases[] = {
      {"fifo.bat", kAccessDenied},      // the FIFO the search passed over
      {"LINK.BAT", kAccessDenied},      // a dangling link: no target is made
      {"*.BAT", kPathNotFound},         // nothing found, and no name to create
      {"NODIR\\NEW.BAT", kPathNotFound},
      {"Q:NEW.BAT", kInvalidDrive},
      {"NEW.BAT", kOk},  // created under the name as given
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FoundFile searched;
    EXPECT_FALSE(fs.findFile(c.name, searched));
    AppendFile file;
    EXPECT_EQ(file.create(searched), c.create);
    if (c.create == kOk) {
      ASSERT_EQ(file.writeLine("ZEV"), kOk);
      ASSERT_EQ(file.close(), kOk);
    }
  }
  EXPECT_EQ(dir.read("NEW.BAT"), "ZEV\r\n");
  EXPECT_EQ(entriesIn(dir.path()), (std::vector<std::string>{"FIFO.BAT", "NEW.BAT", "link.bat"}));
}

// ---------------------------------------------------------------------------

TEST(ReplaceFile, WritesWholeLinesUnderTheNameGivenInPlaceOfTheOldCase) {
  TempDir dir;
  dir.write("PATHS.ZEV", "ARJ=OLD\r\n", 0640);
  const FileSystem fs = fileSystemIn(dir);
  ReplaceFile file;
  ASSERT_EQ(file.create(fs, "paths.zev"), kOk);
  ASSERT_EQ(file.writeLine("ARJ=C:\\ARJ\\ARJ.EXE"), kOk);
  ASSERT_EQ(file.writeLine(""), kOk);
  EXPECT_EQ(dir.read("PATHS.ZEV"), "ARJ=OLD\r\n");  // untouched until close
  ASSERT_EQ(file.close(), kOk);
  EXPECT_EQ(dir.read("paths.zev"), "ARJ=C:\\ARJ\\ARJ.EXE\r\n\r\n");
  struct stat info {};
  ASSERT_EQ(::stat((dir / "paths.zev").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // A leftover would be a dot-file, hidden from every search: the folder's
  // entries are counted instead. The old name is gone.
  EXPECT_EQ(entriesIn(dir.path()), std::vector<std::string>{"paths.zev"}) << "a temporary file was left behind";
}

// Two files whose names differ only in case, as a case-sensitive file
// system allows: the save replaces the one a load reads (the exact spelling,
// otherwise the first in byte order) and leaves the other alone, never
// removing a file the program did not read.
TEST(ReplaceFile, OfTwoNamesDifferingInCaseReplacesTheOneALoadReads) {
  struct Case {
    const char* what;
    std::vector<std::string> before;  // each holding its own name
    std::vector<std::string> after;   // the entries after the save
    const char* replaced;             // the one that now holds the new lines
  };
  const Case cases[] = {
      {"the small name is there", {"PATHS.ZEV", "paths.zev"}, {"PATHS.ZEV", "paths.zev"}, "paths.zev"},
      {"two other spellings", {"PATHS.ZEV", "Paths.Zev"}, {"Paths.Zev", "paths.zev"}, "paths.zev"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const std::string& name : c.before) dir.write(name, name + "\r\n");
    const FileSystem fs = fileSystemIn(dir);
    // What a load reads: the line of the file it opens.
    TextReader reader;
    ASSERT_EQ(reader.open(fs, "paths.zev"), kOk);
    std::string read;
    ASSERT_EQ(reader.readLine(read), kOk);
    reader.close();
    ReplaceFile file;
    ASSERT_EQ(file.create(fs, "paths.zev"), kOk);
    ASSERT_EQ(file.writeLine("NEW"), kOk);
    ASSERT_EQ(file.close(), kOk);
    EXPECT_EQ(entriesIn(dir.path()), c.after);
    EXPECT_EQ(dir.read(c.replaced), "NEW\r\n");
    for (const std::string& name : c.after) {
      if (name == c.replaced) continue;
      EXPECT_EQ(dir.read(name), name + "\r\n") << name << " is not the one read";
      EXPECT_NE(name, read) << "the file read was left in place";
    }
  }
}

// An old file under capitals that is a link: the file it names gets the new
// lines, and the link, renamed, keeps naming it.
TEST(ReplaceFile, ALinkUnderCapitalsIsRenamedAndKeepsItsFile) {
  TempDir dir;
  dir.write("real/settings", "OLD\r\n", 0640);
  ASSERT_EQ(::symlink("real/settings", (dir / "PATHS.ZEV").c_str()), 0);
  const FileSystem fs = fileSystemIn(dir);
  ReplaceFile file;
  ASSERT_EQ(file.create(fs, "paths.zev"), kOk);
  ASSERT_EQ(file.writeLine("NEW"), kOk);
  ASSERT_EQ(file.close(), kOk);
  EXPECT_EQ(entriesIn(dir.path()), (std::vector<std::string>{"paths.zev", "real"}));
  struct stat info {};
  ASSERT_EQ(::lstat((dir / "paths.zev").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(dir.read("real/settings"), "NEW\r\n");
  ASSERT_EQ(::stat((dir / "real/settings").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(ReplaceFile, KeepsTheOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another owner";
  TempDir dir;
  dir.write("paths.zev", "OLD\r\n", 0604);
  ASSERT_EQ(::chown((dir / "paths.zev").c_str(), 4321, 8765), 0);
  const FileSystem fs = fileSystemIn(dir);
  ReplaceFile file;
  ASSERT_EQ(file.create(fs, "paths.zev"), kOk);
  ASSERT_EQ(file.writeLine("NEW"), kOk);
  ASSERT_EQ(file.close(), kOk);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "paths.zev").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 4321u);
  EXPECT_EQ(info.st_gid, 8765u);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  EXPECT_EQ(dir.read("paths.zev"), "NEW\r\n");
}

TEST(ReplaceFile, ReplacesTheFileALinkPointsTo) {
  TempDir dir;
  dir.write("real/paths.zev", "OLD\r\n", 0600);
  ASSERT_EQ(::symlink("real/paths.zev", (dir / "paths.zev").c_str()), 0);
  const FileSystem fs = fileSystemIn(dir);
  ReplaceFile file;
  ASSERT_EQ(file.create(fs, "paths.zev"), kOk);
  ASSERT_EQ(file.writeLine("NEW"), kOk);
  ASSERT_EQ(file.close(), kOk);
  struct stat info {};
  ASSERT_EQ(::lstat((dir / "paths.zev").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(dir.read("real/paths.zev"), "NEW\r\n");
}

TEST(ReplaceFile, RefusesAndLeavesNoTrace) {
  TempDir dir;
  dir.write("locked.zev", "RO\r\n", 0444);
  dir.mkdir("folder.zev");
  const FileSystem fs = fileSystemIn(dir);
  struct Case {
    const char* name;
    DosError error;
  };
  const Case cases[] = {
      {"LOCKED.ZEV", kAccessDenied}, {"FOLDER.ZEV", kAccessDenied}, {"Q:PATHS.ZEV", kInvalidDrive},
      {"NODIR\\PATHS.ZEV", kPathNotFound}, {"*.ZEV", kPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplaceFile file;
    EXPECT_EQ(file.create(fs, c.name), c.error);
    EXPECT_NE(file.writeLine("X"), kOk);
  }
  EXPECT_EQ(dir.read("locked.zev"), "RO\r\n");
  EXPECT_EQ(entriesIn(dir.path()), (std::vector<std::string>{"folder.zev", "locked.zev"}));
}

}  // namespace
}  // namespace zev::dos
