// Reading, appending and replacing DOS text files, compared byte for byte.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_files.hpp"
#include "platform/dos_text.hpp"
#include "platform/unix/host_files.hpp"
#include "tests/support/dos_text_model.hpp"
#include "tests/support/string_source.hpp"
#include "tests/support/temp_dir.hpp"

namespace zev::dos {
namespace {

using enum DosError;

using test::TempDir;

FileSystem fileSystemIn(const TempDir& dir) {
  return FileSystem(dir.path(), [](const std::string& name) -> std::optional<std::string> {
    if (name == "ZEV_DRIVE_C") return std::string(".");
    return std::nullopt;
  });
}

// Every entry of a folder, hidden ones included, in byte order.
std::vector<std::string> entriesIn(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

struct ReadResult {
  std::vector<std::string> lines;
  std::vector<bool> endBefore;  // endOfFile before each read, and once after the last
};

// Reads the way the programs do: test for the end, then read a line.
ReadResult readAll(TextReader& reader, std::size_t limit = 1000) {
  ReadResult result;
  for (std::size_t i = 0; i < limit; ++i) {
    bool atEnd = false;
    EXPECT_EQ(reader.endOfFile(atEnd), kOk);
    result.endBefore.push_back(atEnd);
    if (atEnd) break;
    std::string line;
    EXPECT_EQ(reader.readLine(line), kOk);
    result.lines.push_back(line);
  }
  return result;
}


TEST(TextReader, LineRules) {
  struct Case {
    const char* label;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const std::string longLine(300, 'L');
  const Case cases[] = {
      {"CR LF", "ARJ=C:\\ARJ\r\nZIP=X\r\n", {"ARJ=C:\\ARJ", "ZIP=X"}},
      {"CR alone", "A\rB\r", {"A", "B"}},
      {"LF alone is one long line", "A\nB\nC\n", {"A\nB\nC\n"}},
      {"CR CR LF", "A\r\r\nB", {"A", "", "B"}},
      {"LF CR", "A\n\rB", {"A\n", "B"}},
      {"Ctrl-Z in the middle", "A\r\nB\x1a" "C\r\n", {"A", "B"}},
      {"Ctrl-Z after the last line end", "A\r\nB\r\n\x1a", {"A", "B"}},
      {"Ctrl-Z first", "\x1a" "A\r\n", {}},
      {"300 bytes then a short line", longLine + "\r\nSHORT\r\n", {std::string(255, 'L'), "SHORT"}},
      {"empty file", "", {}},
      {"no final line end", "A\r\nLAST", {"A", "LAST"}},
      {"empty lines", "\r\n\r\n", {"", ""}},
      {"NUL and escape bytes", std::string("N\0\x1b[2J\r\n", 7), {std::string("N\0\x1b[2J", 6)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    dir.write("file.txt", c.bytes);
    const FileSystem fs = fileSystemIn(dir);
    TextReader reader;
    ASSERT_EQ(reader.open(fs, "FILE.TXT"), kOk);
    const ReadResult got = readAll(reader);
    EXPECT_EQ(got.lines, c.lines);
    EXPECT_EQ(got.lines, test::dosTextLines(c.bytes));
    // At the end a further read yields the empty text and the end stays.
    std::string line = "stale";
    EXPECT_EQ(reader.readLine(line), kOk);
    EXPECT_EQ(line, "");
    bool atEnd = false;
    EXPECT_EQ(reader.endOfFile(atEnd), kOk);
    EXPECT_TRUE(atEnd);
  }
}

TEST(TextReader, ReadingWithoutTestingTheEndStillYieldsEveryLine) {
  TempDir dir;
  dir.write("f", "A\rB\r\n");
  const FileSystem fs = fileSystemIn(dir);
  TextReader reader;
  ASSERT_EQ(reader.open(fs, "F"), kOk);
  std::string line;
  ASSERT_EQ(reader.readLine(line), kOk);
  EXPECT_EQ(line, "A");
  ASSERT_EQ(reader.readLine(line), kOk);
  EXPECT_EQ(line, "B");
  bool atEnd = false;
  ASSERT_EQ(reader.endOfFile(atEnd), kOk);
  EXPECT_TRUE(atEnd);
}

// Every split of the bytes over the blocks gives the same lines: a CR LF,
// a long line or the Ctrl-Z falling on a block boundary changes nothing.
TEST(TextLineReader, BlockBoundariesChangeNothing) {
  std::string bytes = "AB\r\nCD\rE\n\r\n" + std::string(260, 'x') + "\r\n\r" + std::string(255, 'y') +
                      "\r\nlast\x1a" "after";
  const std::vector<std::string> expected = test::dosTextLines(bytes);
  for (const std::size_t block : {1, 2, 3, 4, 5, 7, 9, 63, 64, 65, 127, 128, 4096}) {
    // Short reads from the source (a pipe, a network file) as well as full ones.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{5}, SIZE_MAX}) {
      SCOPED_TRACE("block " + std::to_string(block) + ", reads of " + std::to_string(chunk));
      test::StringSource source(bytes, chunk);
      TextLineReader reader(source, block);
      std::vector<std::string> lines;
      for (;;) {
        bool atEnd = false;
        ASSERT_EQ(reader.endOfFile(atEnd), kOk);
        if (atEnd) break;
        std::string line;
        ASSERT_EQ(reader.readLine(line), kOk);
        lines.push_back(line);
      }
      EXPECT_EQ(lines, expected);
    }
  }
}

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

TEST(AppendFile, AppendsAfterTheRightByte) {
  struct Case {
    const char* label;
    std::string before;
    std::string after;
  };
  const std::string farMark = std::string("OLD\x1aKEPT\r\n") + std::string(130, 'p') + "\r\n";
  const Case cases[] = {
      {"plain", "ZEV A\r\n", "ZEV A\r\nZEV L\r\n"},
      {"ending with Ctrl-Z", "ZEV A\r\n\x1a", "ZEV A\r\nZEV L\r\n"},
      {"Ctrl-Z with bytes after it", "ZEV A\r\n\x1agarbage\x1a", "ZEV A\r\nZEV L\r\n"},
      {"Ctrl-Z more than 128 bytes before the end", farMark, farMark + "ZEV L\r\n"},
      {"last line without line end", "ZEV A", "ZEV AZEV L\r\n"},
      {"empty", "", "ZEV L\r\n"},
      {"only a mark", "\x1a", "ZEV L\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    dir.write("night.bat", c.before);
    const FileSystem fs = fileSystemIn(dir);
    ASSERT_TRUE(fs.findFile("NIGHT.BAT"));
    AppendFile file;
    ASSERT_EQ(file.openForAppend(fs, "NIGHT.BAT"), kOk);
    ASSERT_EQ(file.writeLine("ZEV L"), kOk);
    ASSERT_EQ(file.close(), kOk);
    EXPECT_EQ(dir.read("night.bat"), c.after);
    EXPECT_FALSE(dir.exists("NIGHT.BAT"));
  }
}

TEST(AppendFile, CreateMakesANewFileOrAppendsToAnExistingOne) {
  TempDir dir;
  const FileSystem fs = fileSystemIn(dir);
  {
    AppendFile file;
    ASSERT_EQ(file.create(fs, "NIGHT.BAT"), kOk);
    ASSERT_EQ(file.writeLine("ZEV A "), kOk);
    ASSERT_EQ(file.close(), kOk);
  }
  EXPECT_EQ(dir.read("NIGHT.BAT"), "ZEV A \r\n");
  dir.write("day.bat", "KEEP\r\n\x1a");
  {
    AppendFile file;
    ASSERT_EQ(file.create(fs, "DAY.BAT"), kOk);  // the probe missed it: nothing is emptied
    ASSERT_EQ(file.writeLine("ZEV B "), kOk);
    ASSERT_EQ(file.writeLine("ZEV C "), kOk);
    ASSERT_EQ(file.close(), kOk);
  }
  EXPECT_EQ(dir.read("day.bat"), "KEEP\r\nZEV B \r\nZEV C \r\n");
  EXPECT_FALSE(dir.exists("DAY.BAT"));
}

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
    AppendFile created;
    EXPECT_EQ(created.create(fs, c.name), c.createError);
  }
  EXPECT_EQ(dir.read("locked.bat"), "RO\r\n");
  EXPECT_EQ(dir.read("others.bat"), "W\r\n");
}

TEST(AppendFile, AnUnwrittenAppendLeavesTheMarkInPlace) {
  TempDir dir;
  dir.write("n.bat", "A\r\n\x1a");
  const FileSystem fs = fileSystemIn(dir);
  AppendFile file;
  ASSERT_EQ(file.openForAppend(fs, "N.BAT"), kOk);
  ASSERT_EQ(file.close(), kOk);
  EXPECT_EQ(dir.read("n.bat"), "A\r\n\x1a");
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

TEST(ReplaceFile, WritesWholeLinesUnderTheExistingName) {
  TempDir dir;
  dir.write("PATHS.ZEV", "ARJ=OLD\r\n", 0640);
  const FileSystem fs = fileSystemIn(dir);
  ReplaceFile file;
  ASSERT_EQ(file.create(fs, "paths.zev"), kOk);
  ASSERT_EQ(file.writeLine("ARJ=C:\\ARJ\\ARJ.EXE"), kOk);
  ASSERT_EQ(file.writeLine(""), kOk);
  EXPECT_EQ(dir.read("PATHS.ZEV"), "ARJ=OLD\r\n");  // untouched until close
  ASSERT_EQ(file.close(), kOk);
  EXPECT_EQ(dir.read("PATHS.ZEV"), "ARJ=C:\\ARJ\\ARJ.EXE\r\n\r\n");
  EXPECT_FALSE(dir.exists("paths.zev"));
  struct stat info {};
  ASSERT_EQ(::stat((dir / "PATHS.ZEV").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // A leftover would be a dot-file, hidden from every search: the folder's
  // entries are counted instead.
  EXPECT_EQ(entriesIn(dir.path()), std::vector<std::string>{"PATHS.ZEV"}) << "a temporary file was left behind";
}

TEST(ReplaceFile, CreatesANewFileAndAnEmptyOne) {
  TempDir dir;
  const FileSystem fs = fileSystemIn(dir);
  {
    ReplaceFile file;
    ASSERT_EQ(file.create(fs, "netmail.zev"), kOk);
    ASSERT_EQ(file.writeLine("SYSOP"), kOk);
    ASSERT_EQ(file.close(), kOk);
  }
  EXPECT_EQ(dir.read("netmail.zev"), "SYSOP\r\n");
  {
    ReplaceFile file;
    ASSERT_EQ(file.create(fs, "NETMAIL.ZEV"), kOk);
    ASSERT_EQ(file.close(), kOk);
  }
  EXPECT_TRUE(dir.exists("netmail.zev"));
  EXPECT_EQ(dir.read("netmail.zev"), "");
}

TEST(ReplaceFile, KeepsTheOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another owner";
  TempDir dir;
  dir.write("paths.zev", "OLD\r\n", 0604);
  ASSERT_EQ(::chown((dir / "paths.zev").c_str(), 4321, 8765), 0);
  const FileSystem fs = fileSystemIn(dir);
  ReplaceFile file;
  ASSERT_EQ(file.create(fs, "PATHS.ZEV"), kOk);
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

TEST(ReplaceFile, AnUncommittedFileIsRemoved) {
  TempDir dir;
  dir.write("paths.zev", "OLD\r\n");
  const FileSystem fs = fileSystemIn(dir);
  {
    ReplaceFile file;
    ASSERT_EQ(file.create(fs, "PATHS.ZEV"), kOk);
    ASSERT_EQ(file.writeLine("NEW"), kOk);
  }
  EXPECT_EQ(dir.read("paths.zev"), "OLD\r\n");
  EXPECT_EQ(entriesIn(dir.path()), std::vector<std::string>{"paths.zev"}) << "a temporary file was left behind";
}

}  // namespace
}  // namespace zev::dos
