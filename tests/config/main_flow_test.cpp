// zevconf from start to end: frame, welcome screen, the key the welcome
// pause leaves, the closing line, and Ctrl-Break.
#include <string>

#include "tests/config/scenario.hpp"

namespace zev::config::test {
namespace {

TEST_F(ConfigTest, DecliningBothDialoguesEndsWithTheClosingLineAndNoFiles) {
  device.type("nn");
  EXPECT_EQ(runProgram(), 0);
  const Screen& last = device.lastFrame();
  EXPECT_EQ(last.trimmedRow(1), kTitle);
  EXPECT_EQ(last.trimmedRow(2), "");
  EXPECT_EQ(last.trimmedRow(3), "Thanks for using Zevrak Configuration !");
  for (int row = 4; row <= kScreenRows; ++row) EXPECT_EQ(last.trimmedRow(row), "") << row;
  EXPECT_EQ(last.cursorRow(), 4);
  EXPECT_FALSE(dir.exists("paths.zev"));
  EXPECT_FALSE(dir.exists("netmail.zev"));
}

TEST_F(ConfigTest, TitleAndWelcomeScreen) {
  device.type("nn");
  runProgram();
  // The welcome pause reads no key: the first key is read at the first
  // question, but the screen the pause presented is the welcome screen.
  const Screen& welcome = device.frames().front();
  EXPECT_LT(kTitle.size(), 80u);
  EXPECT_EQ(kTitle.substr(0, 25), "Zevrak - Configuration - ");
  // The title in light cyan on black; the cleared rest in light grey on black.
  for (int col = 1; col <= kScreenColumns; ++col) {
    const bool inTitle = col <= static_cast<int>(kTitle.size());
    EXPECT_EQ(int{welcome.cellAt(col, 1).attr}, inTitle ? 0x0B : 0x07) << col;
    EXPECT_EQ(int{welcome.cellAt(col, 3).attr}, 0x07) << col;
  }
  const std::vector<std::string> expected = {
      "",
      "Welcome to Zevrak (ZEV) - Configuration!",
      "",
      "ZEV has several main objectives :",
      "",
  };
  EXPECT_EQ(rows(welcome, 2, 6), expected);
  for (int row = 7; row <= 9; ++row) EXPECT_EQ(welcome.trimmedRow(row).substr(0, 3), "-> ");
  EXPECT_EQ(welcome.trimmedRow(10), "");
  EXPECT_NE(welcome.trimmedRow(11), "");
  EXPECT_NE(welcome.trimmedRow(12), "");
  EXPECT_EQ(welcome.trimmedRow(13), "");
  EXPECT_EQ(welcome.trimmedRow(14), "Press a key to continue...");
  EXPECT_EQ(welcome.cursorRow(), 15);
  EXPECT_EQ(welcome.cursorColumn(), 1);
}

TEST_F(ConfigTest, WelcomeKeyAnswersTheFirstQuestion) {
  struct Case {
    std::string keys;
    const char* secondKeySees;  // screen row 3 when the second key is read
  };
  const Case cases[] = {
      // y leaves the welcome screen and answers Y: the next key is read on the ARJ screen.
      {"y\r\r\r\r\r\rnn", "Enter below the path of the ARJ-archiver."},
      {"Y\r\r\r\r\r\rnn", "Enter below the path of the ARJ-archiver."},
      // A space is read by the question and dropped; the question still waits.
      {" nn", "With ZEV you can scan archives for viruses. ZEV has a \"shell-function\" for"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Scenario one(files, c.keys);
    EXPECT_EQ(one.runProgram(), 0);
    const ScriptedDevice& dev = one.device;
    EXPECT_EQ(dev.frameBeforeKey(1).trimmedRow(3), c.secondKeySees);
    EXPECT_EQ(dev.keysLeft(), 0u);
  }
}

TEST_F(ConfigTest, PathsFileCreatedInTheRunDoesNotCountAsFoundLater) {
  // Create PATHS.ZEV with every entry disabled, then use netmail.
  device.type("y\r\r\r\r\r\ryy\r\r");
  device.type("\r");  // netmail path prompt
  device.type("x");   // left by the refusal's pause
  EXPECT_EQ(runProgram(), 0);
  EXPECT_EQ(dir.read("paths.zev"), "");
  // The netmail path prompt is read after the name and node number.
  EXPECT_EQ(device.frameBeforeKey(11).trimmedRow(3), "This will be a new entry...");
  EXPECT_EQ(device.keysLeft(), 1u);
  EXPECT_EQ(device.lastFrame().trimmedRow(3), "Thanks for using Zevrak Configuration !");
}

TEST_F(ConfigTest, CtrlBreakAtAQuestionEndsWithStatus255) {
  device.type(" ").ctrlBreak().type("nn");
  EXPECT_EQ(runProgram(), 255);
  const Screen& last = device.lastFrame();
  const int row = rowOf(last, "programs mentioned above ? ^C");
  ASSERT_NE(row, 0) << last.toString();
  EXPECT_EQ(last.cursorRow(), row + 1);
  EXPECT_EQ(last.cursorColumn(), 1);
  EXPECT_EQ(everythingShown().find("Thanks"), std::string::npos);
  EXPECT_EQ(device.keysLeft(), 0u);  // keys typed ahead are lost
}

TEST_F(ConfigTest, CtrlBreakAtTheWelcomePauseEndsAtTheNextOutput) {
  dir.write("paths.zev", "ARJ=C:\\ARJ\\ARJ.EXE\r\n");
  device.ctrlBreak();
  EXPECT_EQ(runProgram(), 255);
  const Screen& last = device.lastFrame();
  // Nothing after the pause reached the screen: "^C" follows its line.
  EXPECT_EQ(last.trimmedRow(14), "Press a key to continue...");
  EXPECT_EQ(last.trimmedRow(15), "^C");
  EXPECT_EQ(last.cursorRow(), 16);
  EXPECT_EQ(device.keysRead(), 0u);
  EXPECT_EQ(dir.read("paths.zev"), "ARJ=C:\\ARJ\\ARJ.EXE\r\n");
}

}  // namespace
}  // namespace zev::config::test
