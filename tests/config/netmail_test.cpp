// The netmail dialogue: its paths through name, node number and directory,
// the summary, the refusal without a directory, and writing NETMAIL.ZEV.
#include <optional>
#include <string>

#include "tests/config/scenario.hpp"

namespace zev::config::test {
namespace {

// Runs the netmail dialogue with scripted keys and compares the screens it shows, the settings it
// leaves in memory and the NETMAIL.ZEV on disk. Most tests set the Configurator's settings and
// flags directly and run the dialogue as a single step; the last one goes through the whole
// program, so its settings come from a real file. Each key is consumed in order, and the screen
// before key i shows what the dialogue was asking when it read that key. Key indexes in the checks
// therefore depend on which questions came earlier.
const std::string kRetry = "Do you want to enter the path again ? (Y/N)";

// Gives the shared folder two directories that both exist but differ in content: mail holds a
// file, while onlydirs holds a subdirectory and no file. The path test accepts the first and warns
// about the second.
class NetmailTest : public ConfigTest {
 protected:
  void SetUp() override {
    dir.write("c/mail/0001.msg", "");
    dir.mkdir("c/onlydirs/sub");
  }
};

TEST_F(NetmailTest, PathsThroughTheDialogue) {
  ZEV_NEEDS_DRIVE_C_MAPPED();
  struct Case {
    const char* what;
    NetmailSettings before;
    // When true, the dialogue first asks whether to change the file, which takes one more key:
    // "yy" instead of "y" before the name.
    bool valid;
    // A closing x is a key that must stay unread, because the refusal's pause waits for a key
    // without taking it.
    std::string keys;
    NetmailSettings after;
    int retries;
    std::optional<std::string> written;  // NETMAIL.ZEV afterwards, if written
  };
  // The path is in small letters so that the result tells a kept value from a typed one: Enter
  // leaves c:\mail, while typing the same path gives C:\MAIL.
  const NetmailSettings joe{"Joe Sysop", "2:280/1", "c:\\mail"};
  // In the case with two retries, c:\nowhere fails, y asks again, c:\onlydirs fails, y asks again,
  // c:\mail passes, and n declines the write. In the case before it, Enter at the second prompt
  // settles for C:\NOWHERE without another test, so the warning comes once.
  const Case cases[] = {
      {"N to using netmail", joe, true, "n", joe, 0, std::nullopt},
      {"N to changing a valid file", joe, true, "yn", joe, 0, std::nullopt},
      {"Enter everywhere keeps a valid file's values, untested", joe, true, "yy\r\r\ry", joe, 0,
       "Joe Sysop\r\n2:280/1\r\nc:\\mail\r\n"},
      {"Enter everywhere without a file: refused, the key left unread", {}, false, "y\r\r\rx",
       {"", "", "DISABLED"}, 0, std::nullopt},
      {"an incomplete file: Enter keeps what was read", {"Joe", "2:280/1", ""}, false, "y\r\r\rx",
       {"Joe", "2:280/1", "DISABLED"}, 0, std::nullopt},
      {"typed values: name as typed, path in capitals", joe, false,
       "yjoe smith\r1:234/5\rc:\\mail\ry", {"joe smith", "1:234/5", "C:\\MAIL"}, 0,
       "joe smith\r\n1:234/5\r\nC:\\MAIL\r\n"},
      {"a name of blanks replaces the name", joe, false, "y  \r\r\ry", {"  ", "2:280/1", "c:\\mail"},
       0, "  \r\n2:280/1\r\nc:\\mail\r\n"},
      {"0 disables the path without a test, then the refusal", joe, false, "y\r\r0\rx",
       {"Joe Sysop", "2:280/1", "DISABLED"}, 0, std::nullopt},
      {"only subdirectories: warning, N keeps the path unverified", joe, false,
       "y\r\rc:\\onlydirs\rny", {"Joe Sysop", "2:280/1", "C:\\ONLYDIRS"}, 1,
       "Joe Sysop\r\n2:280/1\r\nC:\\ONLYDIRS\r\n"},
      {"Y then Enter keeps the path that failed", joe, false, "y\r\rc:\\nowhere\ry\rn",
       {"Joe Sysop", "2:280/1", "C:\\NOWHERE"}, 1, std::nullopt},
      {"Y then a directory that passes", joe, false, "y\r\rc:\\nowhere\ryc:\\onlydirs\ryc:\\mail\rn",
       {"Joe Sysop", "2:280/1", "C:\\MAIL"}, 2, std::nullopt},
      {"Y then 0 disables", joe, false, "y\r\rc:\\nowhere\ry0\rx",
       {"Joe Sysop", "2:280/1", "DISABLED"}, 1, std::nullopt},
      {"a trailing backslash stays", joe, false, "y\r\rc:\\mail\\\ry",
       {"Joe Sysop", "2:280/1", "C:\\MAIL\\"}, 0, "Joe Sysop\r\n2:280/1\r\nC:\\MAIL\\\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, since a NETMAIL.ZEV written by one case would spoil the check
    // that a later one wrote none.
    TempDir here;
    here.write("c/mail/0001.msg", "");
    here.mkdir("c/onlydirs/sub");
    const dos::FileSystem hereFiles = filesWithDriveC(here);
    Scenario one(hereFiles, c.keys);
    Configurator& cf = one.conf;
    const ScriptedDevice& dev = one.device;
    cf.netmailSettings = c.before;
    cf.netmailFileValid = c.valid;
    // A refusal is a normal return too, so the status is 0 in all cases.
    EXPECT_EQ(one.step([&] { cf.editNetmailSettings(); }), 0);
    EXPECT_EQ(cf.netmailSettings.sysopName, c.after.sysopName);
    EXPECT_EQ(cf.netmailSettings.nodeNumber, c.after.nodeNumber);
    EXPECT_EQ(cf.netmailSettings.netmailPath, c.after.netmailPath);
    const bool refused = c.after.netmailPath == "DISABLED";
    // The refusal's pause leaves the x unread; every other case must use up its keys exactly.
    EXPECT_EQ(dev.keysLeft(), refused ? 1u : 0u);

    int retries = 0;
    // Counts the keys that were read while the cursor stood on the retry question. Each question
    // is answered by a single key, so one match is one retry, and the warning must stand on the
    // row just above.
    for (std::size_t i = 0; i < dev.keysRead(); ++i) {
      const Screen& s = dev.frameBeforeKey(i);
      if (s.trimmedRow(s.cursorRow()) != kRetry) continue;
      EXPECT_EQ(s.trimmedRow(s.cursorRow() - 1), "Warning ! Netmail-path not found...");
      ++retries;
    }
    EXPECT_EQ(retries, c.retries);

    EXPECT_EQ(here.exists("netmail.zev"), c.written.has_value());
    if (c.written) {
      EXPECT_EQ(here.read("netmail.zev"), *c.written);
    }
  }
}

TEST_F(NetmailTest, DecliningLeavesTheWindowEmpty) {
  device.type("n");
  runStep([&] { conf.editNetmailSettings(); });
  EXPECT_EQ(device.frameBeforeKey(0).trimmedRow(13), "Do you want to use netmail with ZEV ?");
  EXPECT_EQ(device.lastFrame(), Screen{});
}

TEST_F(NetmailTest, FoundValuesAreShownOnlyForAValidFile) {
  for (const bool valid : {true, false}) {
    SCOPED_TRACE(valid ? "valid" : "not valid");
    // The final n declines the write, so neither round leaves a file in the shared folder.
    Scenario one(files, valid ? "yy\r\r\rn" : "y\r\r\rn");
    one.conf.netmailSettings = {"Joe", "2:280/1", "C:\\MAIL"};
    one.conf.netmailFileValid = valid;
    one.step([&] { one.conf.editNetmailSettings(); });
    const ScriptedDevice& dev = one.device;

    // Key 0 answers whether to use netmail. For a valid file key 1 answers the change question,
    // which moves the name prompt to key 2.
    const std::size_t nameKey = valid ? 2 : 1;
    if (valid) {
      EXPECT_EQ(dev.frameBeforeKey(1).trimmedRow(1),
                "NETMAIL.ZEV found in current directory. Do you want to change it ?");
    }
    const Screen& name = dev.frameBeforeKey(nameKey);
    const Screen& node = dev.frameBeforeKey(nameKey + 1);
    // The line with the found value and the empty line after it push the rest down two rows: the
    // name prompt goes from row 1 to 3, the node number prompt from 18 to 20.
    const int shift = valid ? 2 : 0;
    if (valid) {
      EXPECT_EQ(rows(name, 1, 2), (std::vector<std::string>{"Sysopname found : Joe", ""}));
      EXPECT_EQ(rows(node, 1, 2), (std::vector<std::string>{"Nodenumber found : 2:280/1", ""}));
    }
    EXPECT_EQ(name.trimmedRow(1 + shift), "Enter your name :");
    // The prompt is 17 characters and a blank, so typing starts in column 19; the node number
    // prompt is one longer, hence 20 below.
    EXPECT_EQ(name.cursorColumn(), 19);
    EXPECT_EQ(rows(node, 11 + shift, 18 + shift),
              (std::vector<std::string>{
                  "Please enter your nodenumber and when possible of one of the following",
                  "nets :",
                  "",
                  "- AlarmNet   - in the Netherlands      - zone 64",
                  "- DigitalNet - in the Netherlands      - zone 15",
                  "- FidoNet    - everywhere in the world - zone 1, 2 and 3",
                  "",
                  "Enter nodenumber :",
              }));
    EXPECT_EQ(node.cursorRow(), 18 + shift);
    EXPECT_EQ(node.cursorColumn(), 20);
    // The netmail path's screen opens with the path prompt; PATHS.ZEV was not found.
    EXPECT_EQ(dev.frameBeforeKey(nameKey + 2).trimmedRow(1), "This will be a new entry...");
  }
}

// The netmail path uses the same prompt as the tool paths, so its heading follows pathsFileFound
// even though the value comes from the netmail settings. Key 3 is the path, after y, name and node
// number.
TEST_F(NetmailTest, PathPromptHeaderFollowsPathsFileFound) {
  conf.pathsFileFound = true;
  conf.netmailSettings = {"Joe", "2:280/1", "C:\\MAIL"};
  device.type("y\r\r\rn");
  runStep([&] { conf.editNetmailSettings(); });
  EXPECT_EQ(rows(device.frameBeforeKey(3), 1, 3),
            (std::vector<std::string>{"In PATHS.ZEV the program already exists under :",
                                      "C:\\MAIL", ""}));
}

TEST_F(NetmailTest, SummaryAndRefusal) {
  // Enter on an empty path turns it into DISABLED, which brings the refusal; an empty node number
  // alone is just shown blank.
  conf.netmailSettings = {"Joe", "", ""};
  device.type("y\r\r\rq");
  EXPECT_EQ(runStep([&] { conf.editNetmailSettings(); }), 0);
  const Screen& last = device.lastFrame();
  EXPECT_EQ(rows(last, 1, 10), (std::vector<std::string>{
                                   "The following has been entered :",
                                   "",
                                   "Sysopname    : Joe",
                                   "",
                                   "Nodenumber   :",
                                   "",
                                   "Netmail-path : DISABLED",
                                   "",
                                   "Netmail-path must be entered. NETMAIL.ZEV not created or changed.",
                                   "Press a key to continue...",
                               }));
  EXPECT_EQ(last.rowText(5).substr(0, 15), "Nodenumber   : ");
  // The pause only waited: its key is still there for whoever reads next.
  EXPECT_EQ(device.keysLeft(), 1u);
  EXPECT_FALSE(dir.exists("netmail.zev"));
}

TEST_F(NetmailTest, WrittenFileIsReadBackValid) {
  ZEV_NEEDS_DRIVE_C_MAPPED();
  device.type("yname\r2:280/1\rc:\\mail\ry");
  EXPECT_EQ(runStep([&] { conf.editNetmailSettings(); }), 0);
  // The last key read is the y that confirms the write, so the frame before it holds the summary
  // with the question under it.
  EXPECT_EQ(rowOf(device.frameBeforeKey(device.keysRead() - 1),
                  "Do you want to write this to NETMAIL.ZEV ?"), 9);

  // A second Configurator over the same folder starts without the first one's settings, so the
  // values below can come from the disk alone.
  Scenario fresh(files);
  fresh.step([&] { fresh.conf.loadSettings(); });
  EXPECT_TRUE(fresh.conf.netmailFileValid);
  EXPECT_EQ(fresh.conf.netmailSettings.sysopName, "name");
  EXPECT_EQ(fresh.conf.netmailSettings.nodeNumber, "2:280/1");
  EXPECT_EQ(fresh.conf.netmailSettings.netmailPath, "C:\\MAIL");
}

TEST_F(NetmailTest, ReadOnlyNetmailFileEndsTheProgramWithItsMessage) {
  dir.write("netmail.zev", "Joe\r\n2:280/1\r\nC:\\MAIL\r\n", 0444);
  // n skips the tool paths, yy enters netmail and agrees to change the valid file, three Enters
  // keep its values, and y tries the write.
  device.type("nyy\r\r\ry");
  // The halt ends the program with status 0, so the message and the absent closing line are what
  // set it apart from a normal end.
  EXPECT_EQ(runProgram(), 0);
  const Screen& last = device.lastFrame();
  // Two rows lower than row 9 in the single-step test, because the whole program keeps its title
  // and an empty row on top.
  EXPECT_EQ(last.trimmedRow(11), "Do you want to write this to NETMAIL.ZEV ?");
  EXPECT_EQ(last.trimmedRow(13), "Unable to access file NETMAIL.ZEV !!  - Program halted...");
  EXPECT_EQ(everythingShown().find("Thanks"), std::string::npos);
  EXPECT_EQ(dir.read("netmail.zev"), "Joe\r\n2:280/1\r\nC:\\MAIL\r\n");
}

}  // namespace
}  // namespace zev::config::test
