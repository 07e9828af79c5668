// Screens where the layout is the behaviour: the line under construction on
// row 23, the order of the option screens, the hint, the width of every line.
#include <gtest/gtest.h>

#include "tests/batch/scenario.hpp"

namespace zev::test {
namespace {

// Rows of the working window whose 80th column is used: a help line that
// long wraps, or leaves an empty row behind it.
std::vector<std::string> rowsReachingColumn80(const Scenario& s) {
  std::vector<std::string> rows;
  for (const Screen& frame : s.device.frames())
    for (int row = 1; row <= kScreenRows; ++row)
      if (frame.cellAt(kScreenColumns, row).ch != ' ') rows.push_back(frame.trimmedRow(row));
  return rows;
}

TEST(CreatorScreens, NoLineOfAnyScreenReachesColumn80) {
  // Between them these runs show every screen of the program.
  const std::string everyOption =
      "YNY" "c:\r" "Y" " " "YYY" "Y" " " "YYY" "Y" "N" "N";
  const std::string archiveOnly = "NYY" "d\r" " " "NNN" "N" "N" "Y" "NYNY" "x\r" " " "NNN" "N"
                                  "N" "Y" "NYNN" " " " " "NNN" "N" "N";
  const std::string lists = "NNY" "N" "Y" "NNNY" "N" "Y" "NNNN" " ";
  for (const std::string& keys : {everyOption, archiveOnly + "N", lists}) {
    Scenario s;
    EXPECT_EQ(s.run(std::string(kOpen) + keys), 0);
    EXPECT_EQ(rowsReachingColumn80(s), std::vector<std::string>{});
  }
}

TEST(CreatorScreens, LineUnderConstructionStandsYellowOnRow23) {
  Scenario s;
  s.run(std::string(kOpen) + "YNY" "c:\r" "N" " " "NNN" "Y" " " "YNN" "N" "N" "N");
  struct Expectation {
    std::string_view question;
    std::string_view line;
  };
  for (const Expectation& e : {
           Expectation{"Do you want to scan your HD for hacks ? ", "ZEV "},
           Expectation{"Do you want to scan your archives for viruses ? ", "ZEV D "},
           Expectation{"Do you want verbose output while scanning for hacks ?", "ZEV D C: A "},
           Expectation{"Do you want to use this filter-option ?", "ZEV D C: A "},
           Expectation{"Do you want to use the archive-bit-option ?", "ZEV D C: A W "},
           Expectation{"Should ZEV try to detect ansi-bombs ?", "ZEV D C: A W B "},
       }) {
    const Screen* frame = s.frameShowing(e.question);
    ASSERT_NE(frame, nullptr) << e.question;
    EXPECT_EQ(frame->rowText(23).substr(0, e.line.size()), e.line) << e.question;
    EXPECT_EQ(frame->trimmedRow(23).size(), e.line.size() - 1) << e.question;
    for (int column = 1; column <= static_cast<int>(e.line.size()); ++column)
      EXPECT_EQ(frame->cellAt(column, 23).attr, 14) << e.question << " column " << column;
    // The cursor waits behind the question, in grey.
    const int row = rowHolding(*frame, e.question);
    EXPECT_EQ(frame->cursorRow(), row) << e.question;
    EXPECT_EQ(frame->attribute(), 7) << e.question;
  }
}

TEST(CreatorScreens, HackIntroGoesOnBelowTheVerboseQuestion) {
  Scenario s;
  s.run(std::string(kOpen) + "YYN" "x\r" "N" " " "NNN" "N" "N" "N");
  const Screen* intro = s.frameShowing("You will now be asked some questions about the scanning for hacks");
  ASSERT_NE(intro, nullptr);
  EXPECT_EQ(intro->trimmedRow(screenRow(1)),
            "Do you want verbose output while scanning for hacks ? <Y,N>");
  EXPECT_EQ(intro->trimmedRow(screenRow(3)),
            "You will now be asked some questions about the scanning for hacks on");
  EXPECT_EQ(intro->trimmedRow(screenRow(4)), "your HD...");
  EXPECT_EQ(intro->trimmedRow(screenRow(6)), "Press a key to continue...");
  // With output to the screen there is no report file to erase.
  EXPECT_FALSE(s.anyFrameShows("Should ZEV erase the output-file"));
  EXPECT_FALSE(s.anyFrameShows("archive-bit-option"));
}

TEST(CreatorScreens, EntireDriveShowsOnlyTheArchiveAndAnsiScreens) {
  Scenario s;
  EXPECT_EQ(s.run(std::string(kOpen) + "NYY" "d\r" " " "NNN" "N" "N" "N"), 0);
  EXPECT_FALSE(s.anyFrameShows("verbose output"));
  EXPECT_FALSE(s.anyFrameShows("filter-option"));
  EXPECT_FALSE(s.anyFrameShows("netmail-option"));
  const Screen* intro = s.frameShowing("scanning for viruses in");
  ASSERT_NE(intro, nullptr);
  EXPECT_EQ(intro->trimmedRow(screenRow(1)),
            "You will now be asked some questions about the scanning for viruses in");
  EXPECT_EQ(intro->trimmedRow(23), "ZEV S D A");
  EXPECT_TRUE(s.anyFrameShows("Should ZEV try to detect ansi-bombs ? <Y,N>"));
}

TEST(CreatorScreens, EmptyDriveReplyWaitsBehindTheSamePrompt) {
  Scenario s;
  s.run(std::string(kOpen) + "NYY" "\r" "\r" "e\r" " " "NNN" "N" "N" "N");
  const Screen* intro = s.frameShowing("scanning for viruses in");
  ASSERT_NE(intro, nullptr);
  // The frame shown while the third reply is awaited: one prompt, nothing below.
  const Screen& waiting = s.device.frameBeforeKey(3 + 3 + 2);
  const int row = rowHolding(waiting, "Please enter drive-character : ");
  ASSERT_GT(row, 0);
  EXPECT_EQ(waiting.trimmedRow(row), "Please enter drive-character :");
  EXPECT_EQ(waiting.cursorRow(), row);
  EXPECT_EQ(waiting.cursorColumn(), 32);
  EXPECT_EQ(waiting.trimmedRow(row + 1), "");
}

TEST(CreatorScreens, ArchiveListScreenWaitsWithTheLineShown) {
  Scenario s;
  s.run(std::string(kOpen) + "NYNN" " " " " "NNN" "N" "N" "N");
  const Screen* list = s.frameShowing("Archive-names will be supplied by FILES.ZEV !");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->trimmedRow(screenRow(1)), "Archive-names will be supplied by FILES.ZEV !");
  EXPECT_EQ(list->trimmedRow(screenRow(2)), "");
  EXPECT_EQ(list->trimmedRow(screenRow(3)), "Press a key to continue...");
  EXPECT_EQ(list->trimmedRow(23), "ZEV I");
}

TEST(CreatorScreens, FileSpecificationPromptsTakeTheReplyWhereTheySay) {
  Scenario s;
  s.run(std::string(kOpen) + "YYN" "abc\r" "N" " " "NNN" "N" "N" "Y" "NYNY" "def\r" " " "NNN" "N"
                             "N" "N");
  // With a hack scan the reply goes on the line below the prompt ...
  const Screen* hack = s.frameShowing("abc");
  ASSERT_NE(hack, nullptr);
  const int prompt = rowHolding(*hack, "Please enter filespecification : ");
  ASSERT_GT(prompt, 0);
  EXPECT_EQ(hack->trimmedRow(prompt), "Please enter filespecification :");
  EXPECT_EQ(hack->trimmedRow(prompt + 1), "abc");
  // ... without one, on the prompt's own line.
  EXPECT_TRUE(s.anyFrameShows("Please enter filespecification : def"));
}

TEST(CreatorScreens, MemoryAndLogfileAnswersAreAwaitedBelowTheQuestion) {
  Scenario s;
  s.run(std::string(kOpen) + "NYNY" "x\r" " " "NNN" "N" "N" "N");
  const Screen* memory = s.frameShowing("first before ZEV let's the archives to be scanned ? <Y,N>");
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(memory->trimmedRow(screenRow(1)),
            "Should your memory (I mean your computer ;-)) be scanned for viruses");
  EXPECT_EQ(memory->trimmedRow(screenRow(2)),
            "first before ZEV let's the archives to be scanned ? <Y,N>");
  EXPECT_EQ(memory->cursorRow(), screenRow(3));
  EXPECT_EQ(memory->cursorColumn(), 1);

  const Screen* logfiles = s.frameShowing("Should ZEV include these logfiles ? <Y,N>");
  ASSERT_NE(logfiles, nullptr);
  EXPECT_EQ(logfiles->trimmedRow(screenRow(1)),
            "It is possible to copy the logfile of virusscanners into the logfile of ZEV.");
  EXPECT_EQ(logfiles->trimmedRow(screenRow(3)), "Should ZEV include these logfiles ? <Y,N>");
  EXPECT_EQ(logfiles->cursorRow(), screenRow(4));
  EXPECT_EQ(logfiles->cursorColumn(), 1);
}

TEST(CreatorScreens, ListScreensAndTheHint) {
  Scenario s;
  EXPECT_EQ(s.run(std::string(kOpen) + "NN" "N" "N" " "), 0);
  const Screen* hacks = s.frameShowing("HACKS.ZEV");
  ASSERT_NE(hacks, nullptr);
  EXPECT_EQ(hacks->trimmedRow(screenRow(6)), "Do you want to create this list ? <Y,N>");
  EXPECT_EQ(hacks->trimmedRow(23), "");  // the list questions never show the line
  const Screen* badFiles = s.frameShowing("BADFILES.CTL");
  ASSERT_NE(badFiles, nullptr);
  EXPECT_EQ(badFiles->trimmedRow(screenRow(4)), "Do you want to create this list ? <Y,N>");

  const char* const hint[] = {
      "You haven't chosen a command that can be used in a batch-file for ZEV !",
      "",
      "ZEV will also work as a File Finder with the command :",
      "",
      "ZEV F <string>         e.g. ZEV F COM => COMMAND.COM will be found...",
      "",
      "Also see in the manual for more !",
      "",
      "Press a key to continue...",
      "",
      "Thank you for using Zevrak Batch-File Creator !",
  };
  for (int row = 1; row <= 11; ++row)
    EXPECT_EQ(s.windowRow(row), hint[row - 1]) << "window row " << row;
  EXPECT_EQ(s.last().cursorRow(), screenRow(12));
}

}  // namespace
}  // namespace zev::test
