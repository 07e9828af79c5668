// The command line each sequence of answers builds, read back from the batch
// file it is written into, and the operations on the line itself.
#include <gtest/gtest.h>

#include "tests/batch/scenario.hpp"
#include "tests/support/case_name.hpp"

namespace zev::test {
namespace {

// Checks the command line the creator builds in two ways. The table cases type a whole pass into a
// Scenario, from the welcome pauses to the closing question, and read the finished batch file
// back, so questions, tokens and file writing are tested together. The fixture tests further down
// skip the dialogue: they append to a batch::Creator directly, then look at its string, its flags
// and the screen it draws on.
struct AnswerCase {
  const char* what;
  std::string pass;  // the keys of one pass, from the first question to the review
  // Trailing and doubled spaces count. An appended token can bring its own space, so an empty
  // entry between S and A gives "ZEV S  A ", while the list command ends bare as "ZEV L".
  std::string line;  // the line written, without its CR LF
};

// Pieces of a pass, in the order the questions come.
const std::string kHackPause = " ";     // after the verbose question
const std::string kArchivePause = " ";  // before the archive-scan options
const std::string kListPause = " ";     // "Archive-names will be supplied by FILES.ZEV !"

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AnswerCase; without it a failing case would be printed as raw bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.what; }

class CommandLineAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(CommandLineAnswers, WrittenLineMatches) {
  const AnswerCase& c = GetParam();
  Scenario s;
  // writeTo("out") types Y at the review, the name with Enter, and a key for the pause after
  // saving; the last N declines another line.
  EXPECT_EQ(s.run(std::string(kOpen) + c.pass + writeTo("out") + "N"), 0) << c.what;
  EXPECT_EQ(s.dir.read("OUT.BAT"), c.line + "\r\n") << c.what;
  // A key left over means the dialogue asked fewer questions than the pass answers, which the file
  // alone might not show.
  EXPECT_EQ(s.device.keysLeft(), 0u) << c.what;
}

// hacks, screen, archives, entry, verbose, [pause] filter, no-filter, netmail,
// [erase], [pause] archive bit, memory, logfiles, ANSI bombs.
INSTANTIATE_TEST_SUITE_P(
    Tokens, CommandLineAnswers,
    ::testing::Values(
        AnswerCase{"screen, archives, memory, ansi",
                   "YYY" "c\r" "N" + kHackPause + "NNN" + kArchivePause + "NYN" "Y",
                   "ZEV S C A M I "},
        AnswerCase{"disk, no archives, verbose, filter, netmail, erase",
                   "YNN" "*.*\r" "Y" + kHackPause + "YNY" "Y" "N",
                   "ZEV D *.* V F N W "},
        AnswerCase{"FILES.ZEV list with archive bit, logfiles and ansi",
                   "NYNN" + kListPause + kArchivePause + "YNY" "Y",
                   "ZEV I B L I "},
        AnswerCase{"hacks list", "NNY", "ZEV L"},
        AnswerCase{"bad-files list", "NNNY", "ZEV B"},
        AnswerCase{"every option, in order",
                   "YNY" "c:\r" "Y" + kHackPause + "YYY" "Y" + kArchivePause + "YYY" "Y",
                   "ZEV D C: A V F C N W B M L I "},
        AnswerCase{"screen, archives, verbose", "YYY" "c:\r" "Y" + kHackPause + "NNN" +
                                                    kArchivePause + "NNN" "N",
                   "ZEV S C: A V "},
        AnswerCase{"screen, no archives: the erase question is not asked",
                   "YYN" "x\r" "N" + kHackPause + "NNN" "Y", "ZEV S X I "},
        AnswerCase{"disk, no archives, a path", "YNN" "c:\\\r" "N" + kHackPause + "NNN" "N" "N",
                   "ZEV D C:\\ "},
        AnswerCase{"entire drive: no hack questions",
                   "NYY" "d\r" + kArchivePause + "NNN" "N", "ZEV S D A "},
        AnswerCase{"entire drive keeps only the first character",
                   "NYY" "c:\\\r" + kArchivePause + "NNN" "N", "ZEV S C A "},
        AnswerCase{"entire drive asks again after an empty reply",
                   "NYY" "\r" "e\r" + kArchivePause + "NNN" "N", "ZEV S E A "},
        AnswerCase{"archives by file specification",
                   "NYNY" "c:\\files\\*.zip\r" + kArchivePause + "NNN" "N",
                   "ZEV A C:\\FILES\\*.ZIP "},
        AnswerCase{"empty entry between S and A", "yyy" "\r" "n" + kHackPause + "nnn" +
                                                      kArchivePause + "nnn" "n",
                   "ZEV S  A "},
        AnswerCase{"empty file specification, hack scan", "YYN" "\r" "N" + kHackPause + "NNN" "N",
                   "ZEV S  "},
        AnswerCase{"empty file specification, archive scan",
                   "NYNY" "\r" + kArchivePause + "NNN" "N", "ZEV A  "},
        AnswerCase{"every option declined", "YNY" "a:\r" "N" + kHackPause + "NNN" "N" +
                                                kArchivePause + "NNN" "N",
                   "ZEV D A: A "}),
    NamedByWhat());

TEST(CommandLine, KeysThatAreNotYesOrNoAreIgnoredByTheQuestions) {
  Scenario s;
  // x, Enter, 1 and the space are dropped at the hack question and q at the archive question, so
  // what counts is N, N, Y, the same pass as "NNY".
  EXPECT_EQ(s.run(std::string(kOpen) + "x\r1 " "N" "q" "N" "Y" + writeTo("out") + "N"), 0);
  EXPECT_EQ(s.dir.read("OUT.BAT"), "ZEV L\r\n");
}

// The record's own operations, without a dialogue around them.
class CommandLineRecord : public ::testing::Test {
 protected:
  // Members are built in the order declared: kit needs device, files needs the path of dir, and
  // creator needs both kit and files. Keep that order.
  ScriptedDevice device;
  kit::Kit kit{device, batch::kCreatorKit};
  TempDir dir;
  // The lookup finds no environment variable at all, whatever name is asked for.
  dos::FileSystem files{dir.path(), [](const std::string&) { return std::nullopt; }};
  batch::Creator creator{kit, files};
};

TEST_F(CommandLineRecord, ResetGivesZevAndClearsTheFlags) {
  // The line and all three flags are moved off their reset values first, so the checks below can't
  // pass by default.
  creator.appendToken("D C: A ");
  creator.hackScanChosen = creator.archiveScanChosen = creator.diskOutputChosen = true;
  creator.resetCommandLine();
  EXPECT_EQ(creator.CommandLine, "ZEV ");
  EXPECT_FALSE(creator.hackScanChosen || creator.archiveScanChosen || creator.diskOutputChosen);
}

TEST_F(CommandLineRecord, AppendCutsAt255) {
  // "ZEV " takes 4 characters, so 248 more make 252 and leave room for 3: of "ABCDEF" only "ABC"
  // fits, and the later "Z" is dropped whole.
  creator.appendToken(std::string(248, 'x'));
  EXPECT_EQ(creator.CommandLine.size(), 252u);
  creator.appendToken("ABCDEF");
  EXPECT_EQ(creator.CommandLine, "ZEV " + std::string(248, 'x') + "ABC");
  creator.appendToken("Z");
  EXPECT_EQ(creator.CommandLine.size(), 255u);
}

TEST_F(CommandLineRecord, ShowWritesOverRow21AndPutsCursorAndColourBack) {
  kit.openScreenFrame("t");
  // Window row 21 is screen row 23, the row the checks below read.
  kit.gotoXY(1, 21);
  kit.write("old text that is longer than the line");
  kit.gotoXY(7, 4);
  creator.appendToken("S C: A ");
  creator.showCommandLine();

  const Screen& screen = kit.screen();
  // The 11 characters of "ZEV S C: A " replace "old text th" and the rest of the old text stays:
  // showing the line doesn't clear the row.
  EXPECT_EQ(screen.trimmedRow(23), "ZEV S C: A at is longer than the line");
  // The colour covers the trailing space in column 11 too; column 12 still holds the old text in
  // its own grey.
  for (int column = 1; column <= 11; ++column)
    EXPECT_EQ(screen.cellAt(column, 23).attr, 14) << "column " << column;
  EXPECT_EQ(screen.cellAt(12, 23).attr, 7);
  // whereX and whereY count within the window, matching gotoXY(7, 4), whereas cellAt and
  // trimmedRow take screen rows.
  EXPECT_EQ(screen.whereX(), 7);
  EXPECT_EQ(screen.whereY(), 4);
  EXPECT_EQ(screen.attribute(), 7);
}

TEST_F(CommandLineRecord, ALineLongerThanARowGoesOnOnRow22) {
  kit.openScreenFrame("t");
  // 4 + 90 = 94 characters: 80 fill screen row 23, with 76 of the Q's, and the other 14 wrap to
  // screen row 24, which is window row 22.
  creator.appendToken(std::string(90, 'Q'));
  creator.showCommandLine();
  EXPECT_EQ(kit.screen().trimmedRow(23), "ZEV " + std::string(76, 'Q'));
  EXPECT_EQ(kit.screen().trimmedRow(24), std::string(14, 'Q'));
  // The cursor returns to the top window row even though the text wrapped.
  EXPECT_EQ(kit.screen().whereY(), 1);
}

}  // namespace
}  // namespace zev::test
