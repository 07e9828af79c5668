// The review and the batch file: created, appended, refused.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/batch/scenario.hpp"
#include "tests/support/case_name.hpp"

namespace zev::test {
namespace {

// The traced run up to the review: hack scan to disk with archives of c:,
// erase-when-empty and archive bit chosen, everything else declined.
const std::string kTracedPass = "YNY" "c:\r" "N" " " "NNN" "Y" " " "YNN" "N";
// The blank at the end belongs to the line: it is expected in the file before the line end, and it
// makes the length 15.
constexpr std::string_view kTracedLine = "ZEV D C: A W B ";
constexpr std::string_view kListPass = "NNY";  // "ZEV L"

TEST(BatchWriter, TracedRunAppendsToTheExistingFileFoundWithoutRegardToCase) {
  Scenario s;
  s.dir.write("night.bat", "@ECHO OFF\r\n");
  EXPECT_EQ(s.run(std::string(kOpen) + kTracedPass + writeTo("night") + "N"), 0);
  EXPECT_EQ(s.dir.read("night.bat"), "@ECHO OFF\r\n" + std::string(kTracedLine) + "\r\n");
  // The file keeps its lower-case name; a NIGHT.BAT created beside it would show up as a second
  // entry.
  EXPECT_EQ(entriesIn(s.dir.path()), std::vector<std::string>{"night.bat"}) << "no second file";

  const Screen* review = s.frameShowing("Do you want to create/append a batch-file");
  ASSERT_NE(review, nullptr);
  EXPECT_EQ(review->trimmedRow(screenRow(1)),
            "The answers you have given has resulted to the following command-line :");
  // Compared as a prefix of the untrimmed row, because trimming would drop the line's own final
  // blank.
  EXPECT_EQ(review->rowText(screenRow(3)).substr(0, kTracedLine.size()), kTracedLine);
  // Columns count from 1, so this covers columns 1 to 15, blanks included.
  for (int column = 1; column <= static_cast<int>(kTracedLine.size()); ++column)
    EXPECT_EQ(review->cellAt(column, screenRow(3)).attr, 14) << "column " << column;
  EXPECT_EQ(review->trimmedRow(screenRow(4)), "");
  EXPECT_EQ(review->cellAt(1, screenRow(5)).attr, 7);

  const Screen* saved = s.frameShowing("File has been appended/saved !");
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->trimmedRow(screenRow(7)),
            "Enter batch-filename without the extension (.BAT) : night");
  EXPECT_EQ(saved->trimmedRow(screenRow(8)), "");
  EXPECT_EQ(saved->trimmedRow(screenRow(9)), "File has been appended/saved !");
  EXPECT_EQ(saved->trimmedRow(screenRow(10)), "");
  EXPECT_EQ(saved->trimmedRow(screenRow(11)), "Press a key to continue...");

  EXPECT_EQ(s.windowRow(1), "Do you want to enter an other command-line ?");
  EXPECT_EQ(s.windowRow(3), kThankYou);
}

TEST(BatchWriter, WithoutBlinksInTheNamePrompt) {
  Scenario s;
  s.run(std::string(kOpen) + std::string(kListPass) + writeTo("x") + "N");
  const Screen* prompt = s.frameShowing("Enter batch-filename ");
  ASSERT_NE(prompt, nullptr);
  const int row = rowHolding(*prompt, "Enter batch-filename ");
  const std::string text = prompt->rowText(row);
  // find counts from 0 and columns from 1, hence the added one. The word is found at 21, so it
  // fills columns 22 to 28, and columns 21 and 29 must have the plain attribute 7.
  const int start = static_cast<int>(text.find("without")) + 1;
  EXPECT_EQ(prompt->cellAt(start - 1, row).attr, 7);
  for (int column = start; column < start + 7; ++column)
    EXPECT_EQ(prompt->cellAt(column, row).attr, makeAttribute(15, 0, true)) << column;
  EXPECT_EQ(prompt->cellAt(start + 7, row).attr, 7);
}

// The first N declines the batch file, the second another command line.
TEST(BatchWriter, NoAtTheReviewTouchesNoFile) {
  Scenario s;
  s.dir.write("OUT.BAT", "REM\r\n");
  EXPECT_EQ(s.run(std::string(kOpen) + std::string(kListPass) + "N" + "N"), 0);
  EXPECT_EQ(s.dir.read("OUT.BAT"), "REM\r\n");
  EXPECT_FALSE(s.anyFrameShows("Enter batch-filename"));
}

// The first pass creates NIGHT.BAT from a lower-case reply; Y asks for another command line, and
// the second pass must find that same file and append to it.
TEST(BatchWriter, SecondPassWithTheSameNameAddsALine) {
  Scenario s;
  EXPECT_EQ(s.run(std::string(kOpen) + kTracedPass + writeTo("night") + "Y" +
                  std::string(kListPass) + writeTo("NIGHT") + "N"),
            0);
  EXPECT_EQ(s.dir.read("NIGHT.BAT"), std::string(kTracedLine) + "\r\nZEV L\r\n");
}

// Both strings are whole file contents, so a case also proves that nothing else in the file
// changed.
struct ExistingFileCase {
  const char* what;
  std::string before;
  std::string after;
};

// GoogleTest finds this by argument lookup and prints the description instead of the raw bytes of
// the struct.
void PrintTo(const ExistingFileCase& c, std::ostream* os) { *os << c.what; }

class BatchWriterExisting : public ::testing::TestWithParam<ExistingFileCase> {};

// The reply differs in case from the name on disk, so each case also depends on the existing file
// being found.
TEST_P(BatchWriterExisting, LineGoesAtTheEnd) {
  const ExistingFileCase& c = GetParam();
  Scenario s;
  s.dir.write("Old.Bat", c.before);
  EXPECT_EQ(s.run(std::string(kOpen) + std::string(kListPass) + writeTo("old") + "N"), 0);
  EXPECT_EQ(s.dir.read("Old.Bat"), c.after) << c.what;
}

// The mark is byte 1A hex. The file is cut at its first occurrence, so the JUNK case ends up the
// same as the one with a bare mark. Without a mark nothing is cut and no line end is supplied,
// which is how REM A and ZEV L become one line.
INSTANTIATE_TEST_SUITE_P(
    Appending, BatchWriterExisting,
    ::testing::Values(
        ExistingFileCase{"an end-of-file mark gives way to the line", "REM A\r\n\x1a",
                         "REM A\r\nZEV L\r\n"},
        ExistingFileCase{"everything behind the mark goes", "REM A\r\n\x1aJUNK\r\n",
                         "REM A\r\nZEV L\r\n"},
        ExistingFileCase{"a last line without line end is joined", "REM A",
                         "REM AZEV L\r\n"},
        ExistingFileCase{"an empty file", "", "ZEV L\r\n"}),
    NamedByWhat());

// The reply has nine letters; the last n is dropped before .BAT is added.
TEST(BatchWriter, OnlyEightCharactersOfTheNameAreUsed) {
  Scenario s;
  EXPECT_EQ(s.run(std::string(kOpen) + std::string(kListPass) + writeTo("nightscan") + "N"), 0);
  EXPECT_EQ(s.dir.read("NIGHTSCA.BAT"), "ZEV L\r\n");
}

// The reply is what gets typed; the shown name is the upper-cased form with .BAT that the error
// line must repeat.
struct RefusedCase {
  const char* what;
  std::string reply;
  std::string shownName;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.what; }

class BatchWriterRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(BatchWriterRefused, ErrorLineThenThanksWithStatusZero) {
  const RefusedCase& c = GetParam();
  Scenario s;
  // Mode 0444 makes the file read-only, so it can be found but not opened for appending.
  s.dir.write("RO.BAT", "REM KEEP\r\n", 0444);
  s.dir.write("ANY.BAT", "REM ANY\r\n");
  // The key after the name would be the saved pause's: it must stay unread.
  EXPECT_EQ(s.run(std::string(kOpen) + std::string(kListPass) + writeTo(c.reply) + "N"), 0)
      << c.what;
  // The prompt is 52 characters long; the extra one checks that the cell after the reply is blank.
  // For the reply ro that makes 55 characters, for an empty reply 53.
  EXPECT_EQ(s.last().rowText(screenRow(7)).substr(0, 52 + c.reply.size() + 1),
            "Enter batch-filename without the extension (.BAT) : " + c.reply + " ")
      << c.what;
  EXPECT_EQ(s.windowRow(8), "Error accessing drive using filename " + c.shownName) << c.what;
  EXPECT_EQ(s.windowRow(9), kThankYou) << c.what;
  // The two keys left are the one meant for the saved pause and the final N: a refusal ends the
  // run without asking for another command line.
  EXPECT_EQ(s.device.keysLeft(), 2u) << c.what;
  EXPECT_EQ(s.dir.read("RO.BAT"), "REM KEEP\r\n");
  EXPECT_EQ(s.dir.read("ANY.BAT"), "REM ANY\r\n");
}

// RO.BAT and ANY.BAT exist in every case, so the wildcard does have files to match and must still
// be refused with both left unchanged.
INSTANTIATE_TEST_SUITE_P(
    Names, BatchWriterRefused,
    ::testing::Values(RefusedCase{"a read-only file", "ro", "RO.BAT"},
                      RefusedCase{"a wildcard that the probe matches", "*", "*.BAT"},
                      RefusedCase{"an empty reply", "", ".BAT"},
                      RefusedCase{"a drive without mapping", "a:night", "A:NIGHT.BAT"}),
    NamedByWhat());

}  // namespace
}  // namespace zev::test
