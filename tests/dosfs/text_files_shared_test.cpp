// Reading, appending and replacing DOS text files, compared byte for byte:
// what holds on every system, so these run in the Windows build's tests too.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_files.hpp"
#include "platform/dos_text.hpp"
#include "tests/dosfs/text_fixture.hpp"
#include "tests/support/dos_text_model.hpp"
#include "tests/support/string_source.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_seed.hpp"

namespace zev::dos {
namespace {

using enum DosError;

using test::TempDir;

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


// Hostile line shapes: long runs of carriage returns, line feeds and short
// lines, a line past 255 bytes, with the Ctrl-Z, the block ends and the
// ends of the reads anywhere.
TEST(TextLineReader, HostileLineShapesKeepTheLineRules) {
  std::mt19937_64 random(test::testSeed());
  const auto draw = [&](std::size_t below) { return static_cast<std::size_t>(random() % below); };
  static const char* const kPieces[] = {"\r", "\r", "\r", "\r\n", "\n", "a", "ab", "abc", "abcd", "abcdefgh",
                                        "\x1a"};
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    const std::size_t pieces = draw(400);
    for (std::size_t i = 0; i < pieces; ++i) {
      // Long runs of one piece, as in a file of empty lines.
      const char* piece = kPieces[draw(std::size(kPieces) - (draw(4) == 0 ? 0 : 1))];
      for (std::size_t n = draw(3) == 0 ? 1 + draw(150) : 1; n > 0; --n) bytes += piece;
    }
    if (draw(10) == 0) bytes += std::string(300, 'L');
    const std::size_t block = 1 + draw(draw(2) == 0 ? 200 : 5000);
    const std::size_t chunk = draw(2) == 0 ? SIZE_MAX : 1 + draw(300);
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
      ASSERT_LE(lines.size(), bytes.size() + 1) << "the reader must move on";
    }
    ASSERT_EQ(lines, test::dosTextLines(bytes)) << "round " << round << ", blocks of " << block << ", reads of "
                                                << chunk;
    // The same with the lines of at most `shortest` characters passed over.
    const std::size_t shortest = draw(10);
    std::vector<std::string> expected;
    for (const std::string& line : lines)
      if (line.size() > shortest) expected.push_back(line);
    test::StringSource again(bytes, chunk);
    TextLineReader longer(again, block);
    std::vector<std::string> longLines;
    for (std::string line; longer.readLineLongerThan(shortest, line) == kOk && !line.empty();) {
      longLines.push_back(line);
      ASSERT_LE(longLines.size(), bytes.size() + 1) << "the reader must move on";
    }
    ASSERT_EQ(longLines, expected) << "round " << round << ": lines longer than " << shortest << ", blocks of "
                                   << block << ", reads of " << chunk;
  }
}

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
    EXPECT_EQ(entriesIn(dir.path()), std::vector<std::string>{"night.bat"}) << "no second file is made";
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
  EXPECT_EQ(entriesIn(dir.path()), (std::vector<std::string>{"NIGHT.BAT", "day.bat"})) << "no second file is made";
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


// An append whose last write or whose flush at the close fails (a full
// disk some file systems report only then): every line it wrote goes again,
// the mark comes back, and a file it made is removed.
TEST(AppendFile, AFailedWriteOrFlushTakesTheAppendBackWholly) {
  struct Case {
    const char* what;
    const char* before;  // nullptr: no file, the append creates it
    FileCall failing;
    int failAt;  // the how-manieth such call fails
  };
  const Case cases[] = {
      {"flush after two lines, behind a mark", "ZEV A \r\n\x1a", FileCall::kSync, 1},
      {"flush after two lines, no mark", "ZEV A \r\n", FileCall::kSync, 1},
      {"flush of a file this append made", nullptr, FileCall::kSync, 1},
      {"second line's write, behind a mark with bytes after it", "ZEV A \r\n\x1aJUNK", FileCall::kWrite, 2},
      {"second line's write into a file this append made", nullptr, FileCall::kWrite, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.before != nullptr) dir.write("night.bat", c.before);
    FileSystem fs = fileSystemIn(dir);
    int calls = 0;
    fs.setFaultsForTests([&](FileCall call) {
      if (call != c.failing || ++calls != c.failAt) return kOk;
      return kDiskWriteError;
    });
    AppendFile file;
    ASSERT_EQ(c.before != nullptr ? file.openForAppend(fs, "NIGHT.BAT") : file.create(fs, "NIGHT.BAT"), kOk);
    const DosError first = file.writeLine("ZEV B ");
    const DosError second = file.writeLine("ZEV C ");
    const DosError closed = file.close();
    EXPECT_GE(calls, c.failAt) << "the fault was never met";
    EXPECT_EQ(first, kOk);
    EXPECT_EQ(c.failing == FileCall::kWrite ? second : closed, kDiskWriteError);
    if (c.before != nullptr) {
      EXPECT_EQ(dir.read("night.bat"), c.before);
    } else {
      EXPECT_EQ(entriesIn(dir.path()), std::vector<std::string>{}) << "the file it made is gone";
    }
  }
}

// The file as a run that appends meets it on a file system without locks:
// another run may append behind this one's lines at any moment.
class SharedTarget final : public AppendTarget {
 public:
  explicit SharedTarget(std::string bytes) : bytes_(std::move(bytes)) {}
  std::string bytes_;
  bool failNextWrite = false;

  bool isOpen() const override { return true; }
  DosError lock() override { return kOk; }
  DosError size(std::uint64_t& size) override {
    size = bytes_.size();
    return kOk;
  }
  DosError readAt(std::uint64_t offset, char* into, std::size_t size) override {
    if (offset + size > bytes_.size()) return kDiskReadError;
    bytes_.copy(into, size, static_cast<std::size_t>(offset));
    return kOk;
  }
  DosError writeAt(std::uint64_t at, const char* bytes, std::size_t size) override {
    // In memory: an offset past what size_t holds cannot come.
    const auto offset = static_cast<std::size_t>(at);
    if (failNextWrite) {
      failNextWrite = false;
      // Half the line reaches the disk before it fills up.
      bytes_.resize(std::max<std::size_t>(bytes_.size(), offset + size / 2));
      bytes_.replace(offset, size / 2, bytes, size / 2);
      return kDiskWriteError;
    }
    bytes_.resize(std::max<std::size_t>(bytes_.size(), offset + size));
    bytes_.replace(offset, size, bytes, size);
    return kOk;
  }
  DosError setSize(std::uint64_t size) override {
    bytes_.resize(static_cast<std::size_t>(size));
    return kOk;
  }
  DosError flush() override { return kOk; }
  DosError close() override { return kOk; }
  void removeCreated() override { bytes_ = "(removed)"; }
};

TEST(TextAppender, ATakeBackRemovesOnlyTheBytesThisRunWrote) {
  // Alone, a failed line takes back the lines before it and restores the mark.
  {
    SharedTarget file("ZEV A \r\n\x1a");
    TextAppender append(file);
    ASSERT_EQ(append.start(false), kOk);
    ASSERT_EQ(append.writeLine("ZEV B "), kOk);
    file.failNextWrite = true;
    EXPECT_EQ(append.writeLine("ZEV C "), kDiskWriteError);
    EXPECT_EQ(file.bytes_, "ZEV A \r\n\x1a");
  }
  // Another run's line behind this one's: it stays, and so does this one's
  // line before it, rather than the file be cut to where this run began.
  {
    SharedTarget file("ZEV A \r\n");
    TextAppender append(file);
    ASSERT_EQ(append.start(false), kOk);
    ASSERT_EQ(append.writeLine("ZEV B "), kOk);
    file.bytes_ += "ZEV OTHER \r\n";
    file.failNextWrite = true;
    EXPECT_EQ(append.writeLine("ZEV C "), kDiskWriteError);
    EXPECT_EQ(file.bytes_.substr(0, 30), "ZEV A \r\nZEV B \r\nZEV OTHER \r\n");
    EXPECT_EQ(append.close(), kOk);
  }
  // A file this run made that another run wrote to before the lock was
  // taken is appended to as any other, and never removed.
  {
    SharedTarget file("ZEV OTHER \r\n");
    TextAppender append(file);
    ASSERT_EQ(append.start(true), kOk);
    file.failNextWrite = true;
    EXPECT_EQ(append.writeLine("ZEV B "), kDiskWriteError);
    EXPECT_EQ(file.bytes_, "ZEV OTHER \r\n");
  }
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
    ASSERT_EQ(file.create(fs, "netmail.zev"), kOk);
    ASSERT_EQ(file.close(), kOk);
  }
  EXPECT_TRUE(dir.exists("netmail.zev"));
  EXPECT_EQ(dir.read("netmail.zev"), "");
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

DosError saveLines(const FileSystem& fs, const std::string& name, const std::vector<std::string>& lines) {
  ReplaceFile file;
  if (const DosError error = file.create(fs, name); error != kOk) return error;
  for (const std::string& line : lines) {
    if (const DosError error = file.writeLine(line); error != kOk) return error;
  }
  return file.close();
}

// Each call of the save whose failure a disk reports rarely: the save
// fails with it, the old file stays whole and nothing is left beside it.
// Each fault is asked by the call itself, so a call left out fails here.
TEST(ReplaceFaults, EachCallsFailureLeavesTheOldFile) {
  for (const FileCall failing : {FileCall::kWrite, FileCall::kSync, FileCall::kClose}) {
    SCOPED_TRACE(static_cast<int>(failing));
    TempDir dir;
    dir.write("paths.zev", "OLD\r\n");
    FileSystem fs = fileSystemIn(dir);
    int asked = 0;
    fs.setFaultsForTests([&](FileCall call) {
      if (call != failing) return kOk;
      ++asked;
      return kWriteFault;
    });
    EXPECT_EQ(saveLines(fs, "paths.zev", {"NEW"}), kWriteFault);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(dir.read("paths.zev"), "OLD\r\n");
    EXPECT_EQ(entriesIn(dir.path()), std::vector<std::string>{"paths.zev"});
  }
}

// The batch file's calls: a failed sync or close is the append's failure,
// and a file system that keeps no locks gets the append all the same.
TEST(AppendFaults, TheSyncTheCloseAndTheLockAttemptAreEachSeen) {
  struct Case {
    const char* label;
    FileCall failing;
    DosError fault;
    DosError closed;  // what AppendFile::close returns
  };
  const Case cases[] = {
      {"the sync", FileCall::kSync, kWriteFault, kWriteFault},
      {"the close", FileCall::kClose, kWriteFault, kWriteFault},
      {"a lock the file system cannot take", FileCall::kLock, kGeneralFailure, kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    dir.write("night.bat", "ZEV A \r\n");
    FileSystem fs = fileSystemIn(dir);
    int asked = 0;
    fs.setFaultsForTests([&](FileCall call) {
      if (call != c.failing) return kOk;
      ++asked;
      return c.fault;
    });
    AppendFile file;
    ASSERT_EQ(file.openForAppend(fs, "NIGHT.BAT"), kOk);
    ASSERT_EQ(file.writeLine("ZEV B "), kOk);
    EXPECT_EQ(file.close(), c.closed);
    EXPECT_EQ(asked, 1);
    // A failed sync takes the line back; once closed, the line is the disk's.
    const std::string after = c.failing == FileCall::kSync ? "ZEV A \r\n" : "ZEV A \r\nZEV B \r\n";
    EXPECT_EQ(dir.read("night.bat"), after);
  }
}

// A lock held by another for the first attempts: the append tries again
// and goes on once it has the lock.
TEST(AppendFaults, ALockHeldByAnotherIsTriedAgainUntilItIsFree) {
  TempDir dir;
  FileSystem fs = fileSystemIn(dir);
  int attempts = 0;
  fs.setFaultsForTests([&](FileCall call) {
    if (call != FileCall::kLock) return kOk;
    return ++attempts <= 3 ? kSharingViolation : kOk;
  });
  AppendFile file;
  ASSERT_EQ(file.create(fs, "NIGHT.BAT"), kOk);
  EXPECT_EQ(attempts, 4);
  ASSERT_EQ(file.writeLine("ZEV A "), kOk);
  EXPECT_EQ(file.close(), kOk);
  EXPECT_EQ(dir.read("NIGHT.BAT"), "ZEV A \r\n");
}

}  // namespace
}  // namespace zev::dos
