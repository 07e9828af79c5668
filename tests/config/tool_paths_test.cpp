// The tool-path dialogue: entry screens, the existence test of typed paths,
// the summary and the writing question.
#include <string>

#include "tests/config/scenario.hpp"

namespace zev::config::test {
namespace {

// Compared with trimmed rows, so it carries no blank at its end. If the wording on the screen
// changes, the loop that looks for it counts 0 retries.
const std::string kRetry = "Do you want to enter the path again ? (Y/N)";

// Runs the dialogue alone, without the welcome key or loading, so each test sets pathsFileFound
// and the table entries itself where they matter.
class ToolPathsTest : public ConfigTest {
 protected:
  // The keys are queued before the dialogue starts and must cover every prompt up to the writing
  // question.
  int runDialogue(const std::string& keys) {
    device.type(keys);
    return runStep([&] { conf.editToolPaths(); });
  }
  std::string& entry(ToolSlot slot) { return conf.toolPathTable[slot]; }
};

TEST_F(ToolPathsTest, TypedDirectoryHoldingTheExecutableIsCompletedAndAccepted) {
  ZEV_NEEDS_DRIVE_C_MAPPED();
  // The folder c stands for drive C, and the small file name must be found for the capital
  // ARJ.EXE.
  dir.write("c/arj/arj.exe", "");
  conf.pathsFileFound = true;
  // Q1, ARJ screen, five more Enter, no writing.
  EXPECT_EQ(runDialogue("yc:\\arj\r\r\r\r\r\rn"), 0);
  EXPECT_EQ(entry(ToolSlot::ARJ), "C:\\ARJ\\ARJ.EXE");
  EXPECT_EQ(everythingShown().find("Warning"), std::string::npos);
  // The key after the ARJ reply is read on the PKZIP screen.
  const Screen& next = device.frameBeforeKey(8);
  // Keys count from 0: y is 0, the six characters of the path are 1 to 6 and Enter is 7, so key 8
  // is the first one read on the next screen.
  EXPECT_EQ(next.trimmedRow(1), "Enter below the path of the PKZIP-archiver.");
  EXPECT_FALSE(dir.exists("paths.zev"));
}

TEST_F(ToolPathsTest, DirectoryWithoutTheExecutable) {
  ZEV_NEEDS_DRIVE_C_MAPPED();
  // Only c:\lha passes the existence test; the other directories typed below do not exist.
  dir.write("c/lha/lha.exe", "");
  struct Case {
    const char* what;
    std::string keys;  // at the LHA screen, the third
    std::string lha;
    // How often the retry question is asked. Enter on the repeated prompt keeps the failed text
    // without a new test, so that case has 1, while a second wrong directory brings it to 2.
    int warnings;
  };
  // The program name is always added with a backslash of its own, so "c:\wrong\" ends up with two.
  // A second reply replaces the first one and is not joined to it.
  const Case cases[] = {
      {"N keeps the completed name unverified", "c:\\wrong\rn", "C:\\WRONG\\LHA.EXE", 1},
      {"Y then Enter keeps the text that failed", "c:\\wrong\ry\r", "C:\\WRONG\\LHA.EXE", 1},
      {"Y then 0 disables", "c:\\wrong\ry0\r", "DISABLED", 1},
      {"Y then a second directory is completed alone", "c:\\wrong\ryc:\\other\rn",
       "C:\\OTHER\\LHA.EXE", 2},
      {"Y then a directory holding it", "c:\\wrong\ryc:\\lha\r", "C:\\LHA\\LHA.EXE", 1},
      {"a trailing backslash stays", "c:\\wrong\\\rn", "C:\\WRONG\\\\LHA.EXE", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // y opens the dialogue, two Enters pass the ARJ and PKZIP screens, three more pass the screens
    // after LHA, and n declines writing.
    Scenario one(files, "y\r\r" + c.keys + "\r\r\rn");
    one.conf.pathsFileFound = false;
    EXPECT_EQ(one.step([&] { one.conf.editToolPaths(); }), 0);
    EXPECT_EQ(one.conf.toolPathTable[ToolSlot::LHA], c.lha);
    const ScriptedDevice& dev = one.device;
    EXPECT_EQ(dev.keysLeft(), 0u);

    // Every retry question stands under the LHA warning; count the keys read there.
    int retries = 0;
    for (std::size_t i = 0; i < dev.keysRead(); ++i) {
      const Screen& s = dev.frameBeforeKey(i);
      // The question counts only while the cursor waits on its row. It stays on the screen after
      // the answer, so searching the whole frame would count it again for every key typed at the
      // repeated prompt.
      if (s.trimmedRow(s.cursorRow()) != kRetry) continue;
      EXPECT_EQ(s.trimmedRow(s.cursorRow() - 1),
                "Warning ! File LHA.EXE has not been found in directory...");
      ++retries;
    }
    EXPECT_EQ(retries, c.warnings);
    // The summary shows the stored text.
    const Screen& summary = dev.frameBeforeKey(dev.keysRead() - 1);
    // The heading and a blank take rows 1 and 2, ARJ and ZIP rows 3 and 4.
    EXPECT_EQ(summary.trimmedRow(5), "LHA-archiver            - " + c.lha);
  }
}

TEST_F(ToolPathsTest, FirstQuestionWordingAndDeclining) {
  struct Case {
    bool found;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {true,
       {"ZEV has found that there is a file named PATHS.ZEV in the current directory.",
        "Do you want to change this file ?"}},
      {false,
       {"Do you want to create the file PATHS.ZEV where you can store your paths to the",
        "programs mentioned above ?"}},
  };
  for (const Case& c : cases) {
    Scenario one(files, "n");
    Configurator& cf = one.conf;
    const ScriptedDevice& dev = one.device;
    // Nothing is loaded here, so the flag alone decides the wording, whether or not a file exists.
    cf.pathsFileFound = c.found;
    cf.toolPathTable[ToolSlot::ARJ] = "C:\\ARJ\\ARJ.EXE";
    EXPECT_EQ(one.step([&] { cf.editToolPaths(); }), 0);
    const Screen& asked = dev.frameBeforeKey(0);
    EXPECT_EQ(rows(asked, 4, 6), (std::vector<std::string>{"", c.lines[0], c.lines[1]}));
    // The question waits on its own line, behind its blank.
    EXPECT_EQ(asked.cursorRow(), 6);
    // One column for the blank and one because columns count from 1: "programs mentioned above ?"
    // has 26 characters, so the cursor waits in column 28.
    EXPECT_EQ(asked.cursorColumn(), static_cast<int>(c.lines[1].size()) + 2);
    // N: no entry screen, nothing changed; the answer is not shown.
    EXPECT_EQ(dev.lastFrame().trimmedRow(6), c.lines[1]);
    EXPECT_EQ(dev.lastFrame().trimmedRow(7), "");
    EXPECT_EQ(dev.lastFrame().cursorRow(), 8);
    EXPECT_EQ(cf.toolPathTable[ToolSlot::ARJ], "C:\\ARJ\\ARJ.EXE");
  }
}

TEST_F(ToolPathsTest, EntryScreensInOrderAndTheSummary) {
  conf.pathsFileFound = true;
  entry(ToolSlot::ARJ) = "C:\\ARJ\\ARJ.EXE";
  entry(ToolSlot::ZIP) = "C:\\PK\\PKUNZIP.EXE";
  entry(ToolSlot::LHA) = "0";
  entry(ToolSlot::FPR) = "C:\\F\\F-PROT.EXE";
  entry(ToolSlot::TBA) = "C:\\TB\\TBSCAN.EXE";
  entry(ToolSlot::NSC) = "C:\\MC\\SCAN.EXE";
  // Keep all but LHA ("0" is disabled by Enter) and the Thunderbyte entry.
  EXPECT_EQ(runDialogue("y\r\r\r\r0\r\rn"), 0);

  // Each screen: cleared, heading, blank; McAfee's Scan adds its note.
  const char* headings[] = {
      "Enter below the path of the ARJ-archiver.",
      "Enter below the path of the PKZIP-archiver.",
      "Enter below the path of the LHA-archiver.",
      "Enter below the path of the McAfee's Scan virusscanner version 2.00+.",
      "Enter below the path of the Thunderbyte virusscanner.",
      "Enter below the path of the F-Protection virusscanner.",
  };
  for (std::size_t i = 0; i < 6; ++i) {
    // Key i + 1 is the first one read on screen i, as y is key 0. Thunderbyte takes two keys, so
    // the last screen starts one later, at key 7.
    const Screen& s = device.frameBeforeKey(i + 1 + (i == 5 ? 1 : 0));
    SCOPED_TRACE(headings[i]);
    EXPECT_EQ(s.trimmedRow(1), headings[i]);
    EXPECT_EQ(s.trimmedRow(2), "");
    // The note and the blank below it push this line from row 3 to row 5.
    const int header = i == 3 ? 5 : 3;
    if (i == 3) {
      EXPECT_EQ(s.trimmedRow(3), "Note : Older versions are not supported by ZEV !!");
      EXPECT_EQ(s.trimmedRow(4), "");
    }
    EXPECT_EQ(s.trimmedRow(header), "In PATHS.ZEV the program already exists under :");
  }

  const Screen& summary = device.frameBeforeKey(device.keysRead() - 1);
  EXPECT_EQ(rows(summary, 1, 10), (std::vector<std::string>{
                                      "The following paths have been entered :",
                                      "",
                                      "ARJ-archiver            - C:\\ARJ\\ARJ.EXE",
                                      "ZIP-archiver            - C:\\PK\\PKUNZIP.EXE",
                                      "LHA-archiver            - DISABLED",
                                      "McAfee's Scan           - C:\\MC\\SCAN.EXE",
                                      "Thunderbyte Anti-virus  - DISABLED",
                                      "F-Protection Anti-virus - C:\\F\\F-PROT.EXE",
                                      "",
                                      "Do you want to create a new PATHS.ZEV ?",
                                  }));
  // The question has 39 characters; the blank behind it and counting from 1 give 41.
  EXPECT_EQ(summary.cursorColumn(), 41);
  EXPECT_FALSE(dir.exists("paths.zev"));
}

TEST_F(ToolPathsTest, AllEnterWithoutPathsFileDisablesEverythingAndWritesAnEmptyFile) {
  device.type("y\r\r\r\r\r\ryn");
  EXPECT_EQ(runProgram(), 0);
  EXPECT_EQ(everythingShown().find("Warning"), std::string::npos);
  // The key read at the writing question sees the summary.
  const Screen& summary = device.frameBeforeKey(7);
  // The label fills 24 columns and "- " two more, so the entry starts at offset 26. In a whole run
  // the summary stands two rows lower than in the dialogue alone, which puts the six entries in
  // rows 5 to 10. A row shorter than 26 would make substr throw.
  for (int row = 5; row <= 10; ++row) EXPECT_EQ(summary.trimmedRow(row).substr(26), "DISABLED");
  EXPECT_TRUE(dir.exists("paths.zev"));
  EXPECT_EQ(dir.read("paths.zev"), "");
}

TEST_F(ToolPathsTest, DecliningToWriteLeavesThePathsFileByteForByte) {
  // Small letters, an unknown key, another order and a Ctrl-Z: a rewrite would lose all of these,
  // so equal bytes show that nothing was written.
  const std::string original = "zip=c:\\pk\\pkunzip.exe\r\nXYZ=other\r\narj=c:\\arj\\arj.exe\r\n\x1a";
  dir.write("paths.zev", original);
  // Change ARJ (unverified), disable the rest, then N; N to netmail.
  device.type("yc:\\new\rn0\r0\r0\r0\r0\rnn");
  EXPECT_EQ(runProgram(), 0);
  EXPECT_EQ(dir.read("paths.zev"), original);
  EXPECT_EQ(device.lastFrame().trimmedRow(3), "Thanks for using Zevrak Configuration !");
}

TEST_F(ToolPathsTest, ReadOnlyPathsFileIsLoadedButCannotBeWritten) {
  const std::string original = "ARJ=C:\\ARJ\\ARJ.EXE\r\n";
  dir.write("paths.zev", original, 0444);
  // There is no key for the netmail question, because the failed save ends the program before it
  // is asked.
  device.type("y\r\r\r\r\r\ry");
  // The halt still counts as status 0, so only the message and the missing closing line tell it
  // from a normal end.
  EXPECT_EQ(runProgram(), 0);
  const Screen& last = device.lastFrame();
  // The summary showed the loaded value; the message stands two lines below
  // the question, and the program ends there without its closing line.
  EXPECT_EQ(last.trimmedRow(5), "ARJ-archiver            - C:\\ARJ\\ARJ.EXE");
  EXPECT_EQ(last.trimmedRow(12), "Do you want to create a new PATHS.ZEV ?");
  EXPECT_EQ(last.trimmedRow(14), "Error accessing PATHS.ZEV !  - Program halted");
  EXPECT_EQ(last.cursorRow(), 15);
  EXPECT_EQ(everythingShown().find("Thanks"), std::string::npos);
  EXPECT_EQ(dir.read("paths.zev"), original);
}

TEST_F(ToolPathsTest, RepeatedPromptShowsTheTextThatFailed) {
  conf.pathsFileFound = true;
  // ARJ kept empty -> disabled, ZIP kept, LHA typed, not found, Y.
  EXPECT_EQ(runDialogue("y\r\rc:\\wrong\ry\r\r\r\rn"), 0);
  const Screen& again = device.frameBeforeKey(13);
  const int header = rowOf(again, "In PATHS.ZEV the program already exists under :");
  // Rows count from 1 and 0 means not found; the test stops here because the rows below are taken
  // relative to header.
  ASSERT_NE(header, 0) << again.toString();
  EXPECT_EQ(again.trimmedRow(header - 1), "");
  // The question is still there, so the repeated prompt is written below it and the screen is not
  // cleared.
  EXPECT_EQ(again.trimmedRow(header - 2), "Do you want to enter the path again ? (Y/N)");
  EXPECT_EQ(again.trimmedRow(header + 1), "C:\\WRONG\\LHA.EXE");
  EXPECT_EQ(entry(ToolSlot::LHA), "C:\\WRONG\\LHA.EXE");
}

}  // namespace
}  // namespace zev::config::test
