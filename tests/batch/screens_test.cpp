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

// The rows of a help screen in the notation of its layout: each run of text
// rows as its length, each empty row as "empty".
std::string layoutOf(const Screen& frame, int firstRow, int lastRow) {
  std::string layout;
  int run = 0;
  const auto flush = [&] {
    if (run == 0) return;
    if (!layout.empty()) layout += ' ';
    layout += std::to_string(run);
    run = 0;
  };
  for (int row = firstRow; row <= lastRow; ++row) {
    if (!frame.trimmedRow(row).empty()) {
      ++run;
      continue;
    }
    flush();
    layout += layout.empty() ? "empty" : " empty";
  }
  flush();
  return layout;
}

TEST(CreatorScreens, HelpScreensKeepTheirLayout) {
  // One run through every help screen: a pass with every option, a pass with
  // an entire drive, a pass with the bad-files list.
  Scenario s;
  EXPECT_EQ(s.run(std::string(kOpen) + "YNY" "c:\r" "Y" " " "YYY" "Y" " " "YYY" "Y" "N" "Y" +
                  "NYY" "d\r" " " "NNN" "N" "N" "Y" + "NNNY" "N" "N"),
            0);
  struct Layout {
    std::string_view ends;     // the question (or pause) below the help
    std::string_view follows;  // the help starts two rows below this; empty: at row 1
    std::string_view expected;
  };
  for (const Layout& l : {
           Layout{"Do you want to use this filter-option ? <Y,N> ", "", "3 empty 2 empty"},
           Layout{"Do you NOT want to use the filter while scanning ? <Y,N> ", "",
                  "3 empty 2 empty"},
           Layout{"Do you want to use the netmail-option ? <Y,N> ", "", "2 empty 1 empty"},
           Layout{"Should ZEV erase the output-file when no hacks are found ? <Y,N> ", "",
                  "3 empty 1 empty"},
           Layout{"Do you want to use the archive-bit-option ? <Y,N> ", "", "3 empty 3 empty"},
           Layout{"first before ZEV let's the archives to be scanned ? <Y,N> ", "", "1"},
           Layout{"Should ZEV include these logfiles ? <Y,N> ", "", "1 empty"},
           Layout{"Should ZEV try to detect ansi-bombs ? <Y,N> ", "",
                  "1 empty 3 empty 3 empty 2 empty"},
           Layout{"Do you want to scan an entire drive ? ",
                  "Do you want to scan your archives for viruses ? ", "6 empty 1 empty"},
           Layout{"archives found on your HD...", "", "1"},
       }) {
    const Screen* frame = s.frameShowing(l.ends);
    ASSERT_NE(frame, nullptr) << l.ends;
    const int first = l.follows.empty() ? screenRow(1) : rowHolding(*frame, l.follows) + 2;
    EXPECT_EQ(layoutOf(*frame, first, rowHolding(*frame, l.ends) - 1), l.expected) << l.ends;
  }

  // The welcome screens and the list screens, up to their pause or question.
  const auto& frames = s.device.frames();
  EXPECT_EQ(layoutOf(frames[0], 3, rowHolding(frames[0], "Press a key") - 1),
            "1 empty 5 empty 4 empty 2 empty 1 empty");
  EXPECT_EQ(layoutOf(frames[1], 3, rowHolding(frames[1], "Press a key") - 1),
            "1 empty 6 empty 2 empty");
  const Screen* hacksList = s.frameShowing("HACKS.ZEV");
  ASSERT_NE(hacksList, nullptr);
  EXPECT_EQ(layoutOf(*hacksList, 3, rowHolding(*hacksList, "this list ?") - 1), "2 empty 1 empty");
  const Screen* badFiles = s.frameShowing("BADFILES.CTL");
  ASSERT_NE(badFiles, nullptr);
  EXPECT_EQ(layoutOf(*badFiles, 3, rowHolding(*badFiles, "this list ?") - 1), "2 empty");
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
  // One line break after the message and no empty line: the key is awaited
  // right below it.
  EXPECT_EQ(list->cursorRow(), screenRow(4));
  EXPECT_EQ(list->cursorColumn(), 1);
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
