// The dialogue kit with scripted keys: what the screen shows afterwards, which
// keys were taken, and how the program ends.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kit/kit.hpp"
#include "tests/support/scripted_device.hpp"

namespace zev::kit {
namespace {

using test::ScriptedDevice;

// Where neither behaviour plays a part in a test.
constexpr Behaviour kPlain{FrameColours::KeepBackground, PauseKey::Taken};
// Varies the pause alone. The frame colours are fixed at KeepBackground, so a test that passes
// both pause kinds through here compares nothing else.
constexpr Behaviour pauseThat(PauseKey pauseKey) { return {FrameColours::KeepBackground, pauseKey}; }

// What is left of a run once its kit is gone. The screen is held by value because the kit lives
// inside run() and is destroyed when that returns.
struct Outcome {
  int status;
  Screen screen;
};

// Plays one dialogue on a fresh kit and hands back how it ended. The device is the caller's and is
// taken by reference, so a test can still ask it afterwards how many keys were read or are left.
template <typename Dialogue>
Outcome run(ScriptedDevice& device, Behaviour behaviour, Dialogue dialogue) {
  Kit kit(device, behaviour);
  // An ending inside the dialogue comes back here as a status. The rest of the dialogue is then
  // skipped, which is why tests set a flag such as `returned` in its last step.
  const int status = runDialogue(kit, [&] { dialogue(kit); });
  return {status, kit.screen()};
}

TEST(Frame, ColoursKeepTheBackgroundFoundOrSetBlack) {
  ScriptedDevice device;
  Kit creator(device, {FrameColours::KeepBackground, PauseKey::Taken});
  // The high half of an attribute is the background and the low half the foreground. From 0x17 the
  // title becomes 0x1B, with background 1 kept and foreground B, while the cleared cells stay
  // 0x17.
  creator.setAttribute(0x17);  // grey on blue under the cursor at start
  creator.openScreenFrame("Title");
  EXPECT_EQ(creator.screen().cellAt(1, 1), (Cell{'T', 0x1B}));
  EXPECT_EQ(creator.screen().cellAt(80, 25).attr, 0x17);
  EXPECT_EQ(creator.screen().attribute(), 0x17);

  Kit config(device, {FrameColours::OnBlack, PauseKey::Taken});
  config.setAttribute(0x17);
  config.openScreenFrame("Title");
  // With OnBlack the background half of 0x17 is dropped: the title gets 0x0B and the cleared
  // screen 0x07.
  EXPECT_EQ(config.screen().cellAt(1, 1), (Cell{'T', 0x0B}));
  EXPECT_EQ(config.screen().cellAt(80, 25).attr, 0x07);

  for (Kit* kit : {&creator, &config}) {
    EXPECT_EQ(kit->screen().trimmedRow(2), "");
    EXPECT_EQ(kit->screen().cursorRow(), 3);
    // The window covers screen rows 3 to 25, which makes 23 rows. trimmedRow() and cursorRow()
    // count screen rows, so the first line that a dialogue writes after the frame is found on row
    // 3.
    EXPECT_EQ(kit->screen().windowTop(), 3);
    EXPECT_EQ(kit->screen().windowBottom(), 25);
  }
}

TEST(Frame, LaterClearingAndScrollingNeverReachTheTitle) {
  ScriptedDevice device;
  Kit kit(device, kPlain);
  kit.openScreenFrame("Title");
  // Forty lines are more than the 23 rows of the window hold, so it has to scroll many times. A
  // scroll of the whole screen would carry the title away.
  for (int i = 0; i < 40; ++i) kit.writeLine("line " + std::to_string(i));
  kit.clearWindow();
  EXPECT_EQ(kit.screen().trimmedRow(1), "Title");
  EXPECT_EQ(kit.screen().trimmedRow(2), "");
}

TEST(AskYesNo, OnlyYAndNInEitherCaseAnswerAndNothingIsEchoed) {
  // The first entry is spelled out as std::pair so that the list gets its element type from it;
  // the plain braces after it could not be deduced. Its keys put a letter, a digit, a blank, Enter
  // and Escape before the answer.
  for (const auto& [keys, answer] : {std::pair{"xq1 \r\x1b" "y", 'Y'}, {"n", 'N'}, {"Y", 'Y'}, {"?N", 'N'}}) {
    ScriptedDevice device(keys);
    device.noCharacterKey();
    char got = ' ';
    const Outcome r = run(device, kPlain, [&](Kit& kit) {
      kit.openScreenFrame("T");
      kit.write("Question ? ");
      kit.askYesNo(got);
      kit.write("next");
    });
    EXPECT_EQ(got, answer) << keys;
    EXPECT_EQ(r.status, 0);
    // trimmedRow() drops the blank after the question mark. An echoed key would stand behind that
    // blank and show as "Question ? y".
    EXPECT_EQ(r.screen.trimmedRow(3), "Question ?") << "nothing echoed";
    EXPECT_EQ(r.screen.trimmedRow(4), "");
    EXPECT_EQ(r.screen.trimmedRow(5), "next") << "two line breaks";
  }
}

TEST(AskYesNo, KeysWithoutACharacterAnswerNothing) {
  ScriptedDevice device;
  device.noCharacterKey().noCharacterKey().type("n");
  char got = ' ';
  run(device, kPlain, [&](Kit& kit) { kit.askYesNo(got); });
  EXPECT_EQ(got, 'N');
  // The two keys without a character count as read: the question takes them and goes on waiting,
  // and the third key answers it.
  EXPECT_EQ(device.keysRead(), 3u);
}

TEST(WaitForKey, ATakenKeyDoesNotAnswerTheNextQuestion) {
  // The pause uses up the "y", so the "n" is what the question gets. Had the pause left its key,
  // the answer would be 'Y'.
  ScriptedDevice device("yn");
  char got = ' ';
  const Outcome r = run(device, pauseThat(PauseKey::Taken), [&](Kit& kit) {
    kit.openScreenFrame("T");
    kit.waitForKey();
    kit.write("Q ? ");
    kit.askYesNo(got);
  });
  EXPECT_EQ(got, 'N');
  EXPECT_EQ(r.screen.trimmedRow(3), "Press a key to continue...");
  EXPECT_EQ(r.screen.trimmedRow(4), "");
  // A pause that takes its key ends with two line breaks: the prompt is on row 3, row 4 stays
  // empty and the next text starts on row 5.
  EXPECT_EQ(r.screen.trimmedRow(5), "Q ?");
}

TEST(WaitForKey, AKeyLeftWaitingIsReadNext) {
  {
    ScriptedDevice device("y");
    char got = ' ';
    const Outcome r = run(device, pauseThat(PauseKey::LeftWaiting), [&](Kit& kit) {
      kit.openScreenFrame("T");
      kit.waitForKey();
      EXPECT_EQ(device.keysLeft(), 1u) << "the pause takes nothing";
      kit.write("Q ? ");
      kit.askYesNo(got);
    });
    EXPECT_EQ(got, 'Y');
    EXPECT_EQ(r.screen.trimmedRow(3), "Press a key to continue...");
    EXPECT_EQ(r.screen.trimmedRow(4), "Q ?") << "one line break only";
  }
  {
    ScriptedDevice device(" n");
    char got = ' ';
    run(device, pauseThat(PauseKey::LeftWaiting), [&](Kit& kit) {
      kit.waitForKey();
      kit.askYesNo(got);
    });
    EXPECT_EQ(got, 'N') << "the space is read and rejected by the question";
    // Two keys are read for two keys typed. The pause sees the blank without counting as a reader
    // of it.
    EXPECT_EQ(device.keysRead(), 2u);
  }
  {
    // The pause at the very end: the key is still there when the program ends.
    ScriptedDevice device("x");
    run(device, pauseThat(PauseKey::LeftWaiting), [&](Kit& kit) { kit.waitForKey(); });
    EXPECT_EQ(device.keysLeft(), 1u);
  }
}

// Each case types one whole line behind a "> " prompt and compares two things: the text handed
// back and what was echoed. They differ when the line is longer than the maximum, since the cut is
// made on the result and not on the screen.
TEST(ReadLine, EditsEchoesAndCuts) {
  struct Case {
    std::string keys;
    // Limits the text handed back, not the typing: with 8, "nightscans" is echoed in full and
    // comes back as "nightsca".
    std::size_t maximum;
    std::string text;
    std::string shown;
  };
  // Some literals are split because a hex escape takes in every hex digit that follows: "\x7fd"
  // would be one escape and not DEL and 'd'. In that case the third DEL meets an empty line and
  // must leave the prompt alone. Escape empties the line, so "abc", Escape, "de" gives "de".
  const Case cases[] = {
      {"night\r", 8, "night", "night"},
      {"nightscans\r", 8, "nightsca", "nightscans"},
      {"\r", 255, "", ""},
      {"ab\bc\r", 255, "ac", "ac"},
      {"ab\x7f\x7f\x7f" "d\r", 255, "d", "d"},
      {"abc\x1b" "de\r", 255, "de", "de"},
      {"a\x01\t\x1f" "b\r", 255, "ab", "ab"},  // control characters add nothing
      {" c:\\x \r", 255, " c:\\x ", " c:\\x"},  // nothing trimmed
      {"\x82\xff\r", 255, "\x82\xff", "\x82\xff"},
  };
  for (const Case& c : cases) {
    ScriptedDevice device(c.keys);
    // Starts with old content so that the case of Enter alone proves that an empty line replaces
    // the text and does not leave it as it was.
    std::string text = "old";
    const Outcome r = run(device, kPlain, [&](Kit& kit) {
      kit.openScreenFrame("T");
      kit.write("> ");
      kit.readLine(text, c.maximum);
      kit.write("after");
    });
    EXPECT_EQ(text, c.text) << c.keys;
    std::string shown = "> " + c.shown;
    // The expected row has to lose its trailing blanks as trimmedRow() does: for an empty line ">
    // " becomes ">". The '>' is there in every case, so the search finds a character.
    shown.erase(shown.find_last_not_of(' ') + 1);
    EXPECT_EQ(r.screen.trimmedRow(3), shown) << c.keys;
    EXPECT_EQ(r.screen.trimmedRow(4), "after") << "Enter ends the line: " << c.keys;
  }
}

TEST(ReadLine, HoldsAtMost126CharactersAndIgnoresFurtherKeys) {
  // Four keys more than the line holds. They are dropped without an echo, and Enter still ends the
  // line. The maximum of 255 does not raise the limit of 126.
  ScriptedDevice device(std::string(130, 'k') + "\r");
  std::string text;
  const Outcome r = run(device, kPlain, [&](Kit& kit) {
    kit.openScreenFrame("T");
    kit.readLine(text, 255);
  });
  EXPECT_EQ(text, std::string(126, 'k'));
  EXPECT_EQ(r.screen.trimmedRow(3), std::string(80, 'k'));
  // The 126 characters wrap at column 80, which leaves 46 for the next row.
  EXPECT_EQ(r.screen.trimmedRow(4), std::string(46, 'k'));
}

TEST(ReadLine, BackspaceWalksBackOverAWrapAndAScroll) {
  // The line starts on the window's last row, wraps, and scrolls the window.
  ScriptedDevice device(std::string(85, 'w') + std::string(10, '\b') + "\r");
  std::string text;
  const Outcome r = run(device, kPlain, [&](Kit& kit) {
    kit.openScreenFrame("T");
    // gotoXY() counts from the window's corner: window row 23 is screen row 25, the last one. The
    // first 80 characters fill it and the other 5 force the scroll. Of the ten backspaces, five
    // clear the second row and five go back over the wrap, so 75 characters remain.
    kit.gotoXY(1, 23);
    kit.readLine(text, 255);
  });
  EXPECT_EQ(text, std::string(75, 'w'));
  // Screen rows 24-25 are window rows 22-23: the wrap scrolled the line up.
  EXPECT_EQ(r.screen.trimmedRow(24), std::string(75, 'w'));
  EXPECT_EQ(r.screen.trimmedRow(25), "");
  // The one scroll is that of the wrap. After the backspaces the cursor is on screen row 24, so
  // Enter moves down to row 25 and scrolls nothing.
  EXPECT_EQ(r.screen.scrollCount(), 1u);
}

TEST(Upcase, OnlyLettersAToZChange) {
  // The characters @, [, ` and { are the direct neighbours of A to Z and a to z, so a range that
  // is off by one shows up here. The two high bytes must come through unchanged as well.
  std::string text = "c:\\zev\\*.bat \x82\xe4 az{}@[`";
  Kit::upcaseInPlace(text);
  EXPECT_EQ(text, "C:\\ZEV\\*.BAT \x82\xe4 AZ{}@[`");
}

TEST(CtrlBreak, AtAQuestionWritesCaretCBehindItAndEndsWith255) {
  // The pause behaviour must make no difference at a question, which takes its key in both cases.
  for (const PauseKey pauseKey : {PauseKey::Taken, PauseKey::LeftWaiting}) {
    ScriptedDevice device("x");
    // The question first rejects the "x", then meets Ctrl-Break. The three "y" behind it would
    // answer the question if they were still looked at.
    device.ctrlBreak().type("yyy");
    char got = ' ';
    bool returned = false;
    const Outcome r = run(device, pauseThat(pauseKey), [&](Kit& kit) {
      kit.openScreenFrame("T");
      kit.write("Q ? ");
      kit.askYesNo(got);
      returned = true;
    });
    EXPECT_FALSE(returned);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.screen.trimmedRow(3), "Q ? ^C");
    // A line break follows the "^C", so whatever is printed after the program starts on a row of
    // its own.
    EXPECT_EQ(r.screen.cursorRow(), 4);
    EXPECT_EQ(r.screen.cursorColumn(), 1);
    EXPECT_EQ(device.keysLeft(), 0u) << "keys typed ahead are lost";
  }
}

TEST(CtrlBreak, AtAPauseThatTakesItsKeyEndsAtOnce) {
  ScriptedDevice device;
  device.ctrlBreak();
  const Outcome r = run(device, pauseThat(PauseKey::Taken), [&](Kit& kit) {
    kit.openScreenFrame("T");
    kit.waitForKey();
    kit.write("never");
  });
  EXPECT_EQ(r.status, 255);
  // "^C" comes after the two line breaks of the pause, not behind the prompt. The prompt is on row
  // 3, so it lands on row 5.
  EXPECT_EQ(r.screen.trimmedRow(5), "^C");
  EXPECT_EQ(r.screen.toString().find("never"), std::string::npos);
}

TEST(CtrlBreak, AtAPauseThatOnlyWaitsEndsAtTheNextOutput) {
  ScriptedDevice device;
  device.ctrlBreak();
  int stepsAfterPause = 0;
  const Outcome r = run(device, pauseThat(PauseKey::LeftWaiting), [&](Kit& kit) {
    kit.openScreenFrame("T");
    kit.waitForKey();
    ++stepsAfterPause;  // silent work still runs
    // Clearing already counts as output here. The ending is acted on before anything is cleared,
    // which is why the prompt is still on row 3 and "^C" on row 4 below it.
    kit.clearWindow();
    kit.write("never");
  });
  EXPECT_EQ(stepsAfterPause, 1);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.screen.trimmedRow(3), "Press a key to continue...");
  EXPECT_EQ(r.screen.trimmedRow(4), "^C");
}

TEST(CtrlBreak, InTheMiddleOfALineEndsThere) {
  ScriptedDevice device("abc");
  device.ctrlBreak();
  std::string text;
  const Outcome r = run(device, kPlain, [&](Kit& kit) {
    kit.openScreenFrame("T");
    kit.write("Name : ");
    kit.readLine(text, 255);
  });
  EXPECT_EQ(r.status, 255);
  // "^C" goes where the cursor is, directly behind the characters echoed so far.
  EXPECT_EQ(r.screen.trimmedRow(3), "Name : abc^C");
}

TEST(Endings, ATerminationEndsSilentlyWithItsStatus) {
  // Wherever the kit meets the key that a terminating signal becomes: at a
  // question, and at a pause that only waits and so takes no key.
  struct Case {
    const char* where;
    PauseKey pauseKey;
    std::function<void(Kit&)> dialogue;
    // No frame is opened in these dialogues, so the window is the whole screen and the text begins
    // on row 1.
    const char* shown;  // row 1 at the end
  };
  const Case cases[] = {
      {"a question", PauseKey::Taken,
       [](Kit& kit) {
         kit.write("Q ? ");
         char a;
         kit.askYesNo(a);
       },
       "Q ?"},
      {"a pause that only waits", PauseKey::LeftWaiting, [](Kit& kit) { kit.waitForKey(); },
       "Press a key to continue..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    ScriptedDevice device;
    // 143 is 128 plus 15, the status a shell reports for a program ended by SIGTERM. The "yy"
    // behind it would answer the question if the kit read on.
    device.key(Key::terminate(143)).type("yy");
    bool returned = false;
    const Outcome r = run(device, pauseThat(c.pauseKey), [&](Kit& kit) {
      c.dialogue(kit);
      kit.write("after");
      returned = true;
    });
    EXPECT_FALSE(returned);
    EXPECT_EQ(r.status, 143);
    EXPECT_EQ(r.screen.trimmedRow(1), c.shown);
    EXPECT_EQ(r.screen.trimmedRow(2), "") << "no ^C";
  }
}

// The error's number is used twice: padded to three digits in the message, so 5 shows as 005, and
// unpadded as the exit status. With kOk, checkIo() does nothing and the dialogue goes on to status
// 0.
TEST(Endings, RuntimeErrorReportNamesNumberAndPlace) {
  struct Case {
    dos::DosError outcome;
    const char* place;
    int status;
    const char* row4;
  };
  const Case cases[] = {
      {dos::DosError::kAccessDenied, "savePathsFile", 5, "Runtime error 005 at savePathsFile."},
      {dos::DosError::kDiskWriteError, "reviewAndWriteBatchFile", 101,
       "Runtime error 101 at reviewAndWriteBatchFile."},
      {dos::DosError::kDriveNotReady, "loadSettings", 152, "Runtime error 152 at loadSettings."},
      {dos::DosError::kOk, "savePathsFile", 0, "went on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row4);
    ScriptedDevice device;
    const Outcome r = run(device, kPlain, [&](Kit& kit) {
      kit.openScreenFrame("T");
      kit.write("x");
      // Puts the cursor at the start of row 4, where the report is expected. The report and "went
      // on" both end with a line break, so the cursor is on row 5 in every case.
      kit.lineBreak();
      kit.checkIo(c.outcome, c.place);
      kit.writeLine("went on");
    });
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.screen.trimmedRow(4), c.row4);
    EXPECT_EQ(r.screen.cursorRow(), 5);
  }
}

TEST(Endings, TheLastScreenIsPresentedAfterTheDialogue) {
  ScriptedDevice device;
  Kit kit(device, kPlain);
  // This dialogue neither asks nor pauses, yet its text must have reached the device by the time
  // runDialogue() returns.
  runDialogue(kit, [&] { kit.write("bye"); });
  ASSERT_FALSE(device.frames().empty());
  EXPECT_EQ(device.lastFrame().trimmedRow(1), "bye");
}

// Runs both kinds of ending against every place that can meet one. A pending ending must win even
// over endProgram(0): the status is 255 or 143, not 0.
TEST(Endings, AnEndingThatCameWhileNoKeyWasAwaitedEndsTheRunAtTheNextCheck) {
  // The ending comes during silent work (a file being read, say): the
  // work's own check, the next output, or the end of the dialogue meets it.
  struct Case {
    const char* name;
    Key ending;
    int status;
    const char* row4;  // below "before", where the cursor stood
  };
  const Case cases[] = {
      {"Ctrl-Break", Key::ctrlBreak(), 255, "^C"},
      {"SIGTERM", Key::terminate(143), 143, ""},
  };
  struct Where {
    const char* name;
    std::function<void(Kit&)> step;
  };
  const Where places[] = {
      {"the work's own check", [](Kit& kit) { kit.checkForEnding(); }},
      {"the next output", [](Kit& kit) { kit.write("after"); }},
      {"the next line break", [](Kit& kit) { kit.lineBreak(); }},
      {"the end of the dialogue", [](Kit&) {}},
      {"an ending with status 0 next", [](Kit& kit) { kit.endProgram(0); }},
  };
  for (const Case& c : cases) {
    for (const Where& where : places) {
      SCOPED_TRACE(std::string(c.name) + " at " + where.name);
      ScriptedDevice device("yy");
      bool returned = false;
      const Outcome r = run(device, kPlain, [&](Kit& kit) {
        kit.openScreenFrame("T");
        kit.writeLine("before");
        // Sets the ending for the very next check. The frame and the first line may have made
        // checks of their own, so the number made so far is taken as the index; checks count from
        // 0.
        device.endingAtCheck(device.endingChecks(), c.ending);
        where.step(kit);
        kit.write("after");
        returned = true;
      });
      EXPECT_FALSE(returned);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.screen.trimmedRow(3), "before");
      // "^C" and a line break, or nothing at all: never "after".
      EXPECT_EQ(r.screen.trimmedRow(4), c.row4);
      // Ctrl-Break writes "^C" on row 4 and a line break, which leaves the cursor on row 5. A
      // termination writes nothing, so it stays on row 4.
      EXPECT_EQ(r.screen.cursorRow(), c.status == 255 ? 5 : 4);
      EXPECT_EQ(r.screen.toString().find("after"), std::string::npos);
      // The ending is noticed without taking a key: both "y" are still unread.
      EXPECT_EQ(device.keysRead(), 0u);
    }
  }
}

TEST(Endings, ARunTimeErrorKeepsItsStatusOverAnEndingThatCameWithIt) {
  ScriptedDevice device;
  // The ending is there from the first check on, so checkIo() has both to choose from. The failed
  // write wins with 101, whereas a plain endProgram(0) gives way to the ending.
  device.endingAtCheck(0, Key::terminate(143));
  Kit kit(device, kPlain);
  const auto failedSave = [&] { kit.checkIo(dos::DosError::kDiskWriteError, "savePathsFile"); };
  EXPECT_EQ(runDialogue(kit, failedSave), 101);
}

}  // namespace
}  // namespace zev::kit
