// The creator's spine: the opening question, the loop, the endings.
#include <gtest/gtest.h>

#include "tests/batch/scenario.hpp"

namespace zev::test {
namespace {

// A pass that asks as little as possible: no scan, first list.
constexpr std::string_view kListPass = "NNY";

TEST(CreatorMainFlow, NoAtTheOpeningQuestionEndsAfterTwoEmptyRows) {
  Scenario s;
  EXPECT_EQ(s.run("  N"), 0);
  const Screen& screen = s.last();
  EXPECT_EQ(screen.trimmedRow(1).rfind("Zevrak Batch-File Creator - ", 0), 0u);
  EXPECT_EQ(screen.trimmedRow(2), "");
  EXPECT_EQ(s.windowRow(1), "Do you want to create a batch-file ? <Y,N>");
  EXPECT_EQ(s.windowRow(2), "");
  EXPECT_EQ(s.windowRow(3), "");
  EXPECT_EQ(s.windowRow(4), kThankYou);
  EXPECT_EQ(screen.whereY(), 5);
  EXPECT_EQ(s.device.keysLeft(), 0u);
}

TEST(CreatorMainFlow, TitleIsCyanAndFitsTheRow) {
  Scenario s;
  s.run("  N");
  const Screen& screen = s.last();
  const std::string title = screen.trimmedRow(1);
  EXPECT_LT(title.size(), 80u);
  for (int column = 1; column <= static_cast<int>(title.size()); ++column)
    EXPECT_EQ(screen.cellAt(column, 1).attr, 11) << "column " << column;
}

TEST(CreatorMainFlow, NoAtTheClosingQuestionEndsAfterOneEmptyRow) {
  Scenario s;
  EXPECT_EQ(s.run(std::string(kOpen) + std::string(kListPass) + "N" + "N"), 0);
  EXPECT_EQ(s.windowRow(1), "Do you want to enter an other command-line ?");
  EXPECT_EQ(s.windowRow(2), "");
  EXPECT_EQ(s.windowRow(3), kThankYou);
  EXPECT_EQ(s.device.keysLeft(), 0u);
}

TEST(CreatorMainFlow, YesAtTheClosingQuestionStartsAgainFromAFreshLine) {
  // The first pass chooses a hack scan to disk with archives; the second no
  // scan at all, which must lead to the list questions, not the options.
  Scenario s;
  const std::string firstPass = "YNY" "c:\r" "N" " " "NNN" "N" " " "NNN" "N";
  EXPECT_EQ(s.run(std::string(kOpen) + firstPass + writeTo("two") + "Y" +
                  std::string(kListPass) + writeTo("two") + "N"),
            0);
  EXPECT_EQ(s.dir.read("TWO.BAT"), "ZEV D C: A \r\nZEV L\r\n");

  // The second pass's first question shows the reset line on row 23.
  const std::string_view question = "Do you want to scan your HD for hacks ? ";
  int hackQuestions = 0;
  for (const Screen& frame : s.device.frames()) {
    const bool waitingBehindIt =
        frame.rowText(screenRow(3)).rfind(question, 0) == 0 &&
        frame.cursorRow() == screenRow(3) &&
        frame.cursorColumn() == static_cast<int>(question.size()) + 1;
    if (!waitingBehindIt) continue;
    if (++hackQuestions == 2) {
      EXPECT_EQ(frame.trimmedRow(23), "ZEV");
    }
  }
  EXPECT_EQ(hackQuestions, 2);
  EXPECT_EQ(s.windowRow(3), kThankYou);
}

TEST(CreatorMainFlow, DecliningTheWriteStillReachesTheClosingQuestion) {
  Scenario s;
  EXPECT_EQ(s.run(std::string(kOpen) + std::string(kListPass) + "N" + "N"), 0);
  EXPECT_FALSE(s.anyFrameShows("Enter batch-filename"));
  EXPECT_TRUE(s.anyFrameShows("Do you want to enter an other command-line ?"));
}

TEST(CreatorMainFlow, KeysAtTheWelcomePausesDoNotAnswerTheOpeningQuestion) {
  // "y" at both pauses, then the script runs out: the opening question must
  // still be waiting, so the end of input breaks it off there.
  Scenario s;
  EXPECT_EQ(s.run("yy"), 255);
  EXPECT_EQ(s.windowRow(1), "Do you want to create a batch-file ? <Y,N> ^C");
  EXPECT_FALSE(s.anyFrameShows("Please answer the following questions"));
}

TEST(CreatorMainFlow, WelcomeScreensComeInOrderBeforeTheQuestion) {
  Scenario s;
  s.run("  N");
  const auto& frames = s.device.frames();
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames[0].trimmedRow(3), "Welcome to ZEV Batch-File Creator !");
  EXPECT_EQ(frames[1].trimmedRow(3), "ZEV has several main objectives :");
  for (const Screen* frame : {&frames[0], &frames[1]}) {
    // The pause's message, then an empty row, the cursor below it.
    const int pause = rowHolding(*frame, "Press a key to continue...");
    ASSERT_GT(pause, 0);
    EXPECT_EQ(frame->cursorRow(), pause + 2);
  }
}

TEST(CreatorMainFlow, CtrlBreakAtAQuestionEndsWithoutThanks) {
  Scenario s;
  s.device.type(kOpen).ctrlBreak().type("NN");
  EXPECT_EQ(s.run(), 255);
  EXPECT_EQ(s.windowRow(3), "Do you want to scan your HD for hacks ? ^C");
  EXPECT_EQ(s.last().cursorRow(), screenRow(4));
  EXPECT_EQ(rowHolding(s.last(), kThankYou), 0);
  EXPECT_EQ(s.device.keysLeft(), 0u);  // typed ahead, lost
}

TEST(CreatorMainFlow, CtrlBreakAtAPauseEndsAtOnce) {
  Scenario s;
  s.device.type(" ").ctrlBreak().type("Y");
  EXPECT_EQ(s.run(), 255);
  const Screen& screen = s.last();
  const int pause = rowHolding(screen, "Press a key to continue...");
  ASSERT_GT(pause, 0);
  EXPECT_EQ(screen.trimmedRow(pause + 2), "^C");
  EXPECT_EQ(screen.trimmedRow(3), "ZEV has several main objectives :");
  EXPECT_EQ(rowHolding(screen, kThankYou), 0);
}

TEST(CreatorMainFlow, CtrlBreakWhileTypingTheBatchName) {
  Scenario s;
  s.device.type(kOpen).type(kListPass).type("Yni").ctrlBreak();
  EXPECT_EQ(s.run(), 255);
  EXPECT_NE(rowHolding(s.last(), "Enter batch-filename without the extension (.BAT) : ni^C"), 0);
  EXPECT_FALSE(s.dir.exists("NI.BAT"));
}

TEST(CreatorMainFlow, BothListsDeclinedEndTheRunEvenAfterWrittenPasses) {
  Scenario s;
  EXPECT_EQ(s.run(std::string(kOpen) + std::string(kListPass) + writeTo("keep") + "Y" + "NN" +
                  "N" + "N" + " "),
            0);
  EXPECT_EQ(s.dir.read("KEEP.BAT"), "ZEV L\r\n");
  EXPECT_EQ(s.device.keysLeft(), 0u);
  EXPECT_EQ(s.windowRow(1), "You haven't chosen a command that can be used in a batch-file for ZEV !");
}

}  // namespace
}  // namespace zev::test
