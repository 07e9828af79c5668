// Loading PATHS.ZEV and NETMAIL.ZEV, and what an all-Enter run writes back.
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/config/scenario.hpp"

namespace zev::config::test {
namespace {

using zev::test::entriesIn;

// Entries in screen order: ARJ ZIP LHA NSC TBA FPR.
using Entries = std::array<std::string, kToolCount>;

// The table is indexed by tool slot, whose order need not be that of the screens. Going through
// kToolScreens puts each value at the position of its prompt, so an expected row can be compared
// with one EXPECT_EQ.
Entries inScreenOrder(const ToolPathTable& table) {
  Entries out;
  for (std::size_t i = 0; i < kToolCount; ++i) out[i] = table[kToolScreens[i].slot];
  return out;
}

// Longer than a 255-character line can hold: "ARJ=" plus 300 characters makes 304, the cut leaves
// 255, and 251 of those are the entry. It has to stay above kPathsCases, which uses it while being
// initialized; objects at namespace scope are built in the order they are written here.
const std::string kLong(300, 'x');

// One content of PATHS.ZEV with two expectations: what loading alone puts in the table, and what
// the file holds after a full run that accepts every value.
struct PathsCase {
  const char* what;
  std::string bytes;
  // In screen order, and compared before any prompt has run, so a blank or "0" still stands as it
  // was read. Entries left out of the initializer are empty strings.
  Entries loaded;
  // True once at least one line carries a known key, even with an empty value ("ARJ=" counts). A
  // file without such a line gives false although it exists.
  bool found;
  std::string writtenBack;  // after Enter at every prompt and Y to writing
};

// The two expectations differ where Enter changes a value: an entry that is empty, " " or "0"
// becomes DISABLED at its prompt, and disabled entries get no line. "LHAX=L" shows the fixed key
// width: LHA is the key, X is skipped unseen, the value is "=L", and saving gives "LHA==L".
const PathsCase kPathsCases[] = {
    {"small letters are turned into capitals", "arj=c:\\arj\\arj.exe\r\n",
     {"C:\\ARJ\\ARJ.EXE", "", "", "", "", ""}, true, "ARJ=C:\\ARJ\\ARJ.EXE\r\n"},
    {"all six, written back in screen order",
     "FPR=F\r\nTBA=T\r\nNSC=N\r\nLHA=L\r\nZIP=Z\r\nARJ=A\r\n", {"A", "Z", "L", "N", "T", "F"}, true,
     "ARJ=A\r\nZIP=Z\r\nLHA=L\r\nNSC=N\r\nTBA=T\r\nFPR=F\r\n"},
    {"key and equals sign alone give an empty entry", "ARJ=\r\n", {"", "", "", "", "", ""}, true,
     ""},
    {"three characters are skipped", "ARJ\r\n", {}, false, ""},
    {"the fourth character is never looked at", "ARJ:C:\\A\r\nZIP C:\\Z\r\nLHAX=L\r\n",
     {"C:\\A", "C:\\Z", "=L", "", "", ""}, true, "ARJ=C:\\A\r\nZIP=C:\\Z\r\nLHA==L\r\n"},
    {"a later line with the same key wins", "ZIP=FIRST\r\nZIP=SECOND\r\n",
     {"", "SECOND", "", "", "", ""}, true, "ZIP=SECOND\r\n"},
    {"unknown keys and short lines only: as if there were no file",
     "XYZ=1\r\nAB\r\n ARJ=C:\\A\r\n\r\n", {}, false, ""},
    {"a Ctrl-Z after the last line", "NSC=C:\\SCAN\\SCAN.EXE\r\n\x1a",
     {"", "", "", "C:\\SCAN\\SCAN.EXE", "", ""}, true, "NSC=C:\\SCAN\\SCAN.EXE\r\n"},
    {"a Ctrl-Z ends the file", "ARJ=A\r\n\x1aZIP=Z\r\n", {"A", "", "", "", "", ""}, true,
     "ARJ=A\r\n"},
    {"line feeds alone do not end a line", "arj=a\nzip=z\n", {"A\nZIP=Z\n", "", "", "", "", ""},
     true, "ARJ=A\nZIP=Z\n\r\n"},
    {"a last line without its line end", "TBA=C:\\TB\\TBSCAN.EXE",
     {"", "", "", "", "C:\\TB\\TBSCAN.EXE", ""}, true, "TBA=C:\\TB\\TBSCAN.EXE\r\n"},
    {"a long line is cut at 255", "ARJ=" + kLong + "\r\nZIP=Z\r\n",
     {std::string(251, 'X'), "Z", "", "", "", ""}, true,
     "ARJ=" + std::string(251, 'X') + "\r\nZIP=Z\r\n"},
    {"keys in any case, mixed too", "aRj=1\r\nzIp=2\r\nlha=3\r\nnSc=4\r\ntbA=5\r\nFpR=6\r\n",
     {"1", "2", "3", "4", "5", "6"}, true, "ARJ=1\r\nZIP=2\r\nLHA=3\r\nNSC=4\r\nTBA=5\r\nFPR=6\r\n"},
    // Only a-z are up-cased: the bytes just before "a" and after "z", and
    // code page 437's accented letters, are no key letters.
    {"no other byte is taken for a key letter", "`RJ=1\r\n{IP=2\r\nL\xa0" "A=3\r\n\x81SC=4\r\n@RJ=5\r\nZI\x10=6\r\n",
     {}, false, ""},
    {"a blank and a zero are disabled by Enter", "ARJ= \r\nZIP=0\r\nLHA=L\r\n",
     {" ", "0", "L", "", "", ""}, true, "LHA=L\r\n"},
    {"control bytes are kept as they are", "ARJ=C:\\\x1b[2J\x01\r\n",
     {"C:\\\x1b[2J\x01", "", "", "", "", ""}, true, "ARJ=C:\\\x1b[2J\x01\r\n"},
};

// Each case runs twice over the same folder: first the load step alone, to look at the table, then
// the whole program with a fresh Configurator that reads the file again from disk.
TEST_F(ConfigTest, LoadingPathsFileAndWritingItBack) {
  for (const PathsCase& c : kPathsCases) {
    SCOPED_TRACE(c.what);
    TempDir here;
    const dos::FileSystem hereFiles = filesWithDriveC(here);
    here.write("paths.zev", c.bytes);

    Scenario load(hereFiles);
    // No keys are scripted for this run, since loading asks nothing.
    EXPECT_EQ(load.step([&] { load.conf.loadSettings(); }), 0);
    EXPECT_EQ(inScreenOrder(load.conf.toolPathTable), c.loaded);
    EXPECT_EQ(load.conf.pathsFileFound, c.found);
    // Only paths.zev is in the folder, so the netmail flag has to keep its initial false.
    EXPECT_FALSE(load.conf.netmailFileValid);
    // Loading never writes to the screen.
    EXPECT_EQ(load.device.lastFrame(), Screen{});

    // Welcome key y answers the first question; Enter six times; Y; no netmail.
    Scenario run(hereFiles, "y\r\r\r\r\r\ryn");
    EXPECT_EQ(run.runProgram(), 0);
    EXPECT_EQ(here.read("paths.zev"), c.writtenBack);
    // Nine keys were typed: y, six Enters, y, n. None left over means that each prompt came up and
    // took its own key; a skipped prompt would shift the answers.
    EXPECT_EQ(run.device.keysLeft(), 0u);
  }
}

// The counterpart of PathsCase for NETMAIL.ZEV. Its lines have no keys: the position alone decides
// which is the name, the node number and the path.
struct NetmailCase {
  const char* what;
  std::string bytes;
  NetmailSettings loaded;
  // True in the rows where all three lines were read and none is empty. It also decides the
  // dialogue: a valid file brings one more question, whether to change it.
  bool valid;
  // "yy\r\r\ry" is yes to netmail, yes to changing the file, three Enters, yes to writing. After
  // an invalid file the second y is missing, because that question is not asked.
  std::string keys;         // after the welcome key: Enter at name, node and path
  std::string writtenBack;  // the file afterwards
};

// Values keep their case here, unlike the tool paths, which are up-cased on loading. Where a digit
// follows the Ctrl-Z the literal is split in two, as "\x1a2" would be read as one longer hex
// escape.
const NetmailCase kNetmailCases[] = {
    {"three lines, kept as they are", "Joe Sysop\r\n2:280/1\r\nc:\\mail\r\n",
     {"Joe Sysop", "2:280/1", "c:\\mail"}, true, "yy\r\r\ry",
     "Joe Sysop\r\n2:280/1\r\nc:\\mail\r\n"},
    {"five lines: the first three count", "Joe\r\n2:280/1\r\nC:\\MAIL\r\nmore\r\nlines\r\n",
     {"Joe", "2:280/1", "C:\\MAIL"}, true, "yy\r\r\ry", "Joe\r\n2:280/1\r\nC:\\MAIL\r\n"},
    // With no path the summary refuses; its pause leaves the "x" unread.
    {"an empty first line stops the reading", "\r\n2:280/1\r\nC:\\MAIL\r\n", {"", "", ""}, false,
     "y\r\r\rx", "\r\n2:280/1\r\nC:\\MAIL\r\n"},
    {"an empty third line", "Joe\r\n2:280/1\r\n\r\n", {"Joe", "2:280/1", ""}, false, "y\r\r\rx",
     "Joe\r\n2:280/1\r\n\r\n"},
    {"the file ends after the node number", "Joe\r\n2:280/1", {"Joe", "2:280/1", ""}, false,
     "y\r\r\rx", "Joe\r\n2:280/1"},
    {"a Ctrl-Z ends the file", "Joe\r\n\x1a" "2:280/1\r\nC:\\MAIL\r\n", {"Joe", "", ""}, false,
     "y\r\r\rx", "Joe\r\n\x1a" "2:280/1\r\nC:\\MAIL\r\n"},
};

TEST_F(ConfigTest, LoadingNetmailFileAndWritingItBack) {
  for (const NetmailCase& c : kNetmailCases) {
    SCOPED_TRACE(c.what);
    TempDir here;
    const dos::FileSystem hereFiles = filesWithDriveC(here);
    here.write("netmail.zev", c.bytes);

    Scenario load(hereFiles);
    EXPECT_EQ(load.step([&] { load.conf.loadSettings(); }), 0);
    EXPECT_EQ(load.conf.netmailSettings.sysopName, c.loaded.sysopName);
    EXPECT_EQ(load.conf.netmailSettings.nodeNumber, c.loaded.nodeNumber);
    EXPECT_EQ(load.conf.netmailSettings.netmailPath, c.loaded.netmailPath);
    EXPECT_EQ(load.conf.netmailFileValid, c.valid);
    EXPECT_FALSE(load.conf.pathsFileFound);

    // Welcome key n declines the tool paths, then the netmail dialogue.
    Scenario run(hereFiles, "n" + c.keys);
    EXPECT_EQ(run.runProgram(), 0);
    // In the invalid rows this is the original content byte for byte: the refused summary must not
    // touch the file.
    EXPECT_EQ(here.read("netmail.zev"), c.writtenBack);
    EXPECT_FALSE(here.exists("paths.zev"));
  }
}

// Directories take the two names here, so a search that went by name alone would find something to
// open. Loading has to pass over them without an error and leave the settings empty.
TEST_F(ConfigTest, SettingsFilesThatAreNotOrdinaryFilesAreNotRead) {
  dir.mkdir("paths.zev");
  dir.mkdir("netmail.zev");
  EXPECT_EQ(runStep([&] { conf.loadSettings(); }), 0);
  EXPECT_FALSE(conf.pathsFileFound);
  EXPECT_FALSE(conf.netmailFileValid);
  EXPECT_EQ(conf.netmailSettings.sysopName, "");
}

TEST_F(ConfigTest, SavingPathsFileWritesOnlyEntriesInUseInScreenOrder) {
  struct Case {
    Entries entries;
    std::string file;
  };
  const std::string d(kDisabled);
  const Case cases[] = {
      {{d, d, d, d, d, d}, ""},
      {{"C:\\ARJ\\ARJ.EXE", d, d, d, d, "C:\\F\\F-PROT.EXE"},
       "ARJ=C:\\ARJ\\ARJ.EXE\r\nFPR=C:\\F\\F-PROT.EXE\r\n"},
      {{d, d, d, "N", "T", "F"}, "NSC=N\r\nTBA=T\r\nFPR=F\r\n"},
      // "disabled" in small letters is a path like any other.
      {{"disabled", "", d, d, d, d}, "ARJ=disabled\r\nZIP=\r\n"},
      {{std::string(255, 'P'), d, d, d, d, d}, "ARJ=" + std::string(251, 'P') + "\r\n"},
  };
  for (const Case& c : cases) {
    // All cases share one Configurator, so every slot is set again; otherwise an entry of the case
    // before could reach the file.
    for (std::size_t i = 0; i < kToolCount; ++i)
      conf.toolPathTable[kToolScreens[i].slot] = c.entries[i];
    // The old line makes sure that saving replaces the content. With all six entries disabled the
    // result is an empty file, not a missing one and not the old text.
    dir.write("paths.zev", "OLD=CONTENTS\r\n");
    EXPECT_EQ(runStep([&] { conf.savePathsFile(); }), 0);
    EXPECT_TRUE(dir.exists("paths.zev"));
    EXPECT_EQ(dir.read("paths.zev"), c.file);
  }
  // Saving writes nothing on the screen.
  EXPECT_EQ(device.lastFrame(), Screen{});
}

TEST_F(ConfigTest, SettingsFilesThatCannotBeCreatedEndTheProgramWithStatusZero) {
  for (const FailedSave& c : failedSaves("paths.zev", "netmail.zev")) {
    SCOPED_TRACE(c.file);
    TempDir here;
    const dos::FileSystem hereFiles = filesWithDriveC(here);
    here.write(c.file, "keep me\r\n", 0444);
    Scenario one(hereFiles);
    // Puts the cursor on a known row, so that the message must appear on row 5 and leave the
    // cursor on row 6.
    one.kit.gotoXY(1, 5);
    EXPECT_EQ(one.step([&] { (one.conf.*c.save)(); }), 0);
    EXPECT_EQ(one.device.lastFrame().trimmedRow(5), c.message);
    EXPECT_EQ(one.device.lastFrame().cursorRow(), 6);
    EXPECT_EQ(here.read(c.file), "keep me\r\n");
  }
}

TEST_F(ConfigTest, SettingsFilesLoadedUnderCapitalsAreSavedUnderTheirSmallNames) {
  dir.write("PATHS.ZEV", "ARJ=C:\\ARJ\\ARJ.EXE\r\n");
  dir.write("NetMail.Zev", "Joe\r\n2:280/1\r\nC:\\MAIL\r\n");
  EXPECT_EQ(runStep([&] {
              conf.loadSettings();
              // Changing one entry and disabling the other five makes the expected file a single
              // line, which the loaded content cannot be mistaken for.
              conf.toolPathTable[ToolSlot::ARJ] = "C:\\NEW\\ARJ.EXE";
              for (ToolSlot s : {ToolSlot::ZIP, ToolSlot::LHA, ToolSlot::FPR, ToolSlot::TBA, ToolSlot::NSC})
                conf.toolPathTable[s] = kDisabled;
              conf.savePathsFile();
              conf.saveNetmailFile();
            }),
            0);
  EXPECT_TRUE(conf.pathsFileFound);
  EXPECT_TRUE(conf.netmailFileValid);
  // One file each, under its small name, never a second one beside it
  // under another case.
  EXPECT_EQ(entriesIn(dir.path()), (std::vector<std::string>{"netmail.zev", "paths.zev"}));
  EXPECT_EQ(dir.read("paths.zev"), "ARJ=C:\\NEW\\ARJ.EXE\r\n");
  EXPECT_EQ(dir.read("netmail.zev"), "Joe\r\n2:280/1\r\nC:\\MAIL\r\n");
}

}  // namespace
}  // namespace zev::config::test

namespace zev::config::test {
namespace {

// A save whose last write or whose sync fails (a full disk the system
// reports only then, a medium that fails at the flush): the run-time error
// of the failed write, the old file as it was and nothing beside it.
TEST_F(ConfigTest, ASaveWhoseLastWriteOrSyncFailsKeepsTheOldFileAndEndsWithARuntimeError) {
  // Both files exist in every round, so the test also shows that a failed save of one leaves the
  // other alone.
  const std::string oldPaths = "ARJ=C:\\OLD\\ARJ.EXE\r\n";
  const std::string oldNetmail = "Old Sysop\r\n2:280/1\r\nC:\\MAIL\r\n";
  struct Fault {
    const char* what;
    dos::FileCall call;
  };
  const Fault faults[] = {{"the write of the gathered lines", dos::FileCall::kWrite},
                          {"the sync before the move", dos::FileCall::kSync}};
  for (const Fault& fault : faults) {
    for (const FailedSave& save : failedSaves("paths.zev", "netmail.zev")) {
      SCOPED_TRACE(std::string(fault.what) + ", " + save.file);
      dir.write("paths.zev", oldPaths);
      dir.write("netmail.zev", oldNetmail);
      dos::FileSystem failing = filesWithDriveC(dir);
      int asked = 0;
      // Asked before each file call of the save. Only the call under test gets an error, all
      // others go ahead, and the counter proves that the fault was really reached.
      failing.setFaultsForTests([&](dos::FileCall call) {
        if (call != fault.call) return dos::DosError::kOk;
        ++asked;
        return dos::DosError::kDiskWriteError;
      });
      Scenario run(failing);
      const int status = run.step([&] {
        run.conf.loadSettings();
        // Both settings are changed whichever save runs, so the new content would differ from the
        // old and a file replaced in spite of the error would be noticed.
        run.conf.toolPathTable[ToolSlot::ARJ] = "C:\\NEW\\ARJ.EXE";
        run.conf.netmailSettings.sysopName = "New Sysop";
        (run.conf.*save.save)();
      });
      // Exactly one: the lines are gathered and go out in a single write, followed by a single
      // sync. More calls of either kind would fail here too.
      EXPECT_EQ(asked, 1) << "the fault was never met";
      EXPECT_EQ(status, 101);
      // The error line names the method that was saving, so the expected name follows from the
      // member pointer of this round.
      const std::string place = save.save == &Configurator::savePathsFile ? "savePathsFile" : "saveNetmailFile";
      EXPECT_NE(run.everythingShown().find("Runtime error 101 at " + place + "."), std::string::npos);
      EXPECT_EQ(dir.read("paths.zev"), oldPaths);
      EXPECT_EQ(dir.read("netmail.zev"), oldNetmail);
      EXPECT_EQ(entriesIn(dir.path()), (std::vector<std::string>{"netmail.zev", "paths.zev"}))
          << "the new file is removed";
    }
  }
}

}  // namespace
}  // namespace zev::config::test
