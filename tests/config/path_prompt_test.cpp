// The path prompt's judgement of a reply and its opening lines. The probe is
// the file layer's search (its own tests), and the retry loop around both is
// tested through the two dialogues.
#include <string>

#include "tests/config/scenario.hpp"

namespace zev::config::test {
namespace {

TEST_F(ConfigTest, PromptJudgesTheReplyAgainstThePreviousValue) {
  struct Case {
    std::string previous;
    std::string typed;
    std::string entry;
    bool settled;  // otherwise a new path, to be tested
  };
  const Case cases[] = {
      {"C:\\ARJ\\ARJ.EXE", "", "C:\\ARJ\\ARJ.EXE", true},
      {"C:\\ARJ\\ARJ.EXE", " ", "C:\\ARJ\\ARJ.EXE", true},
      {"c:\\mail", "", "c:\\mail", true},  // a kept value keeps its case
      {"", "", "DISABLED", true},
      {" ", "", "DISABLED", true},
      {"0", "", "DISABLED", true},
      {"", " ", "DISABLED", true},
      {"C:\\ARJ", "0", "DISABLED", true},
      {"C:\\ARJ", "  ", "  ", false},
      {"C:\\ARJ", " 0", " 0", false},
      {"C:\\ARJ", "00", "00", false},
      {"C:\\ARJ", "disabled", "DISABLED", false},
      {"", "c:\\packers\\", "C:\\PACKERS\\", false},
      {"", " c:\\a b ", " C:\\A B ", false},
  };
  for (const bool found : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("previous \"" + c.previous + "\", typed \"" + c.typed + "\"");
      Scenario one(files, c.typed + "\r");
      one.conf.pathsFileFound = found;
      std::string entry = c.previous;
      PathReply reply = PathReply::Settled;
      EXPECT_EQ(one.step([&] { reply = one.conf.promptForPath(entry); }), 0);
      EXPECT_EQ(entry, c.entry);
      EXPECT_EQ(reply, c.settled ? PathReply::Settled : PathReply::NewPath);
      EXPECT_EQ(one.device.keysLeft(), 0u);
    }
  }
}

TEST_F(ConfigTest, PromptOpeningLinesDependOnPathsFileFoundOnly) {
  struct Case {
    bool found;
    std::string entry;
    std::vector<std::string> opening;
  };
  const Case cases[] = {
      {true, "C:\\ARJ\\ARJ.EXE", {"In PATHS.ZEV the program already exists under :", "C:\\ARJ\\ARJ.EXE", ""}},
      {true, "", {}},
      {true, " ", {}},
      {false, "C:\\MAIL", {"This will be a new entry...", ""}},
      {false, "", {"This will be a new entry...", ""}},
  };
  const std::vector<std::string> help = {
      "Give :",
      "- <enter> to leave things unchanged",
      "- <0> to disable entry;",
      "- otherwise enter PATH without '\\' at the end,",
      "  e.g. C:\\PACKERS",
      "",
      "Give path :",
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    Scenario one(files, "ab\r");
    one.conf.pathsFileFound = c.found;
    std::string entry = c.entry;
    one.step([&] { (void)one.conf.promptForPath(entry); });

    std::vector<std::string> expected = c.opening;
    expected.insert(expected.end(), help.begin(), help.end());
    const int n = static_cast<int>(expected.size());
    const Screen& before = one.device.frameBeforeKey(0);
    EXPECT_EQ(rows(before, 1, n), expected);
    // The cursor waits behind "Give path : ".
    EXPECT_EQ(before.cursorRow(), n);
    EXPECT_EQ(before.cursorColumn(), 13);

    // The reply is echoed, then one empty line follows it.
    const Screen& after = one.device.lastFrame();
    EXPECT_EQ(after.trimmedRow(n), "Give path : ab");
    EXPECT_EQ(after.trimmedRow(n + 1), "");
    EXPECT_EQ(after.cursorRow(), n + 2);
    EXPECT_EQ(after.cursorColumn(), 1);

    // Only the word PATH blinks, white; the text after it is light grey again.
    const int pathRow = n - 3;
    for (int col = 1; col <= 46; ++col) {
      const bool inWord = col >= 19 && col <= 22;
      EXPECT_EQ(after.cellAt(col, pathRow).attr, inWord ? 0x8F : 0x07) << "column " << col;
    }
  }
}

}  // namespace
}  // namespace zev::config::test
