// The tool-path dialogue: entry screens, the existence test of typed paths,
// the summary and the writing question.
#include <string>

#include "tests/config/config_fixture.hpp"

namespace zev::config::test {
namespace {

const std::string kRetry = "Do you want to enter the path again ? (Y/N)";

class ToolPathsTest : public ConfigTest {
 protected:
  int runDialogue(const std::string& keys) {
    device.type(keys);
    return runStep([&] { conf.editToolPaths(); });
  }
  std::string& entry(ToolSlot slot) { return conf.toolPathTable[slot]; }
};

TEST_F(ToolPathsTest, TypedDirectoryHoldingTheExecutableIsCompletedAndAccepted) {
  dir.write("c/arj/arj.exe", "");
  conf.pathsFileFound = true;
  // Q1, ARJ screen, five more Enter, no writing.
  EXPECT_EQ(runDialogue("yc:\\arj\r\r\r\r\r\rn"), 0);
  EXPECT_EQ(entry(ToolSlot::ARJ), "C:\\ARJ\\ARJ.EXE");
  EXPECT_EQ(everythingShown().find("Warning"), std::string::npos);
  // The key after the ARJ reply is read on the PKZIP screen.
  const Screen& next = device.frameBeforeKey(8);
  EXPECT_EQ(next.trimmedRow(1), "Enter below the path of the PKZIP-archiver.");
  EXPECT_FALSE(dir.exists("paths.zev"));
}

TEST_F(ToolPathsTest, DirectoryWithoutTheExecutable) {
  dir.write("c/arj/arj.exe", "");
  struct Case {
    const char* what;
    std::string keys;  // at the LHA screen, the third
    std::string lha;
    int warnings;
  };
  const Case cases[] = {
      {"N keeps the completed name unverified", "c:\\wrong\rn", "C:\\WRONG\\LHA.EXE", 1},
      {"Y then Enter keeps the text that failed", "c:\\wrong\ry\r", "C:\\WRONG\\LHA.EXE", 1},
      {"Y then 0 disables", "c:\\wrong\ry0\r", "DISABLED", 1},
      {"Y then a second directory is completed alone", "c:\\wrong\ryc:\\other\rn",
       "C:\\OTHER\\LHA.EXE", 2},
      {"a trailing backslash stays", "c:\\wrong\\\rn", "C:\\WRONG\\\\LHA.EXE", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedDevice dev("y\r\r" + c.keys + "\r\r\rn");
    kit::Kit k(dev, kit::Variant::Config);
    Configurator cf(k, files);
    cf.pathsFileFound = false;
    EXPECT_EQ(kit::runDialogue(k, [&] { cf.editToolPaths(); }), 0);
    EXPECT_EQ(cf.toolPathTable[ToolSlot::LHA], c.lha);
    EXPECT_EQ(dev.keysLeft(), 0u);

    // Every retry question stands under the LHA warning; count the keys read there.
    int retries = 0;
    for (std::size_t i = 0; i < dev.keysRead(); ++i) {
      const Screen& s = dev.frameBeforeKey(i);
      if (s.trimmedRow(s.cursorRow()) != kRetry) continue;
      EXPECT_EQ(s.trimmedRow(s.cursorRow() - 1),
                "Warning ! File LHA.EXE has not been found in directory...");
      ++retries;
    }
    EXPECT_EQ(retries, c.warnings);
    // The summary shows the stored text.
    const Screen& summary = dev.frameBeforeKey(dev.keysRead() - 1);
    EXPECT_EQ(summary.trimmedRow(5), "LHA-archiver            - " + c.lha);
  }
}

}  // namespace
}  // namespace zev::config::test
