// zevconf in a real terminal emulator: the key its last pause leaves unread
// reaches the shell that runs after it, even when it was typed long before.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "config/configurator.hpp"
#include "platform/dos_files.hpp"
#include "tests/support/scripted_device.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux.hpp"

namespace zev {
namespace {

using test::ScriptedDevice;
using test::ShellSession;
using test::TempDir;
using test::TermGrid;
using test::TmuxSession;

// Drive C: is the folder "dos" below the current directory, for the built
// program (through its environment) and for the model alike.
dos::FileSystem filesWithDriveC(const TempDir& dir) {
  return dos::FileSystem(dir.path(), [](const std::string& name) -> std::optional<std::string> {
    if (name == "ZEV_DRIVE_C") return "dos";
    return std::nullopt;
  });
}

// The same folder twice: one for the model, one for the built program.
void layOutTools(const TempDir& dir) {
  dir.write("dos/arj/ARJ.EXE", "MZ");
  dir.write("tools/zip/pkunzip.exe", "MZ");
  dir.write("mail/00000001.msg", "");
}

// Types `keys` into the program one at a time, each once the terminal shows
// what the model showed while it waited for it. The first key is typed at
// the welcome pause, which leaves it for the first question.
void typeStepByStep(ShellSession& shell, const ScriptedDevice& reference, const std::string& keys) {
  ASSERT_TRUE(shell.tmux().waitForText("Press a key to continue..."));
  ASSERT_EQ(test::compareWithScreen(shell.tmux().capture(), reference.frames().front()), "");
  shell.tmux().type(keys.substr(0, 1));
  test::typeScreenByScreen(shell.tmux(), keys, 1, [&](std::size_t n) -> const Screen& {
    return reference.frameBeforeKey(n);
  });
}

TEST(ZevconfInTmux, ARunFromAnEmptyFolderCreatesBothFiles) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  // y at the welcome pause answers "create PATHS.ZEV"; ARJ through drive C:,
  // PKZIP in a relative folder typed in small letters, Enter for the other
  // four; Y to write; netmail Y, name, node number, the mail folder; Y.
  const std::string keys = std::string("y") + "c:\\arj\r" + "tools\\zip\r" + "\r\r\r\r" + "y" +
                           "y" + "Joe Sysop\r" + "2:280/1\r" + "mail\r" + "y";
  TempDir modelDir;
  layOutTools(modelDir);
  ScriptedDevice reference(keys);
  ASSERT_EQ(config::runConfigurator(reference, filesWithDriveC(modelDir)), 0);
  ASSERT_EQ(reference.keysLeft(), 0U);

  TempDir dir;
  layOutTools(dir);
  ASSERT_EQ(::symlink(ZEVCONF_PATH, (dir / "zevconf").c_str()), 0);
  ShellSession shell(80, 25, dir.path());
  ASSERT_TRUE(shell.started());
  shell.run("ZEV_DRIVE_C=dos ./zevconf");
  ASSERT_NO_FATAL_FAILURE(typeStepByStep(shell, reference, keys));
  ASSERT_TRUE(shell.waitForPrompt(2));
  EXPECT_EQ(shell.statusAtPrompt(2), 0);
  EXPECT_EQ(shell.sttyAtPrompt(2), shell.sttyAtPrompt(1));

  EXPECT_EQ(dir.read("paths.zev"), "ARJ=C:\\ARJ\\ARJ.EXE\r\nZIP=TOOLS\\ZIP\\PKUNZIP.EXE\r\n");
  EXPECT_EQ(dir.read("netmail.zev"), "Joe Sysop\r\n2:280/1\r\nMAIL\r\n");
  EXPECT_EQ(modelDir.read("paths.zev"), dir.read("paths.zev"));
  EXPECT_EQ(modelDir.read("netmail.zev"), dir.read("netmail.zev"));
  const TermGrid grid = shell.tmux().capture();
  EXPECT_EQ(grid.rowText(3), "Thanks for using Zevrak Configuration !");
  EXPECT_EQ(grid.rowText(4), "$");
  EXPECT_EQ(grid.at(1, 1).fg, 14) << "the title in light cyan";
}

TEST(ZevconfInTmux, CtrlCAtAQuestionEndsWith255AndTouchesNothing) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  dir.write("paths.zev", "ARJ=C:\\ARJ\\ARJ.EXE\r\n");
  ASSERT_EQ(::symlink(ZEVCONF_PATH, (dir / "zevconf").c_str()), 0);
  ShellSession shell(80, 25, dir.path());
  ASSERT_TRUE(shell.started());
  shell.run("./zevconf");
  ASSERT_TRUE(shell.tmux().waitForText("Press a key to continue..."));
  shell.tmux().type(" ");  // rejected by the first question, which waits
  ASSERT_TRUE(shell.tmux().waitForText("Do you want to change this file ?"));
  shell.tmux().press({"C-c"});
  ASSERT_TRUE(shell.waitForPrompt(2));
  EXPECT_EQ(shell.statusAtPrompt(2), 255);
  EXPECT_EQ(shell.sttyAtPrompt(2), shell.sttyAtPrompt(1));
  const TermGrid grid = shell.tmux().capture();
  const int row = grid.findRow("Do you want to change this file ?");
  ASSERT_GT(row, 0);
  EXPECT_EQ(grid.rowText(row), "Do you want to change this file ? ^C");
  EXPECT_EQ(grid.rowText(row + 1), "$");
  EXPECT_EQ(dir.read("paths.zev"), "ARJ=C:\\ARJ\\ARJ.EXE\r\n");
}

TEST(ZevconfInTmux, AReadOnlyPathsFileIsReadButNotWritten) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  const std::string old = "ARJ=C:\\ARJ\\ARJ.EXE\r\nZIP=DISABLED\r\n";
  TempDir dir;
  dir.write("paths.zev", old, 0444);
  ASSERT_EQ(::symlink(ZEVCONF_PATH, (dir / "zevconf").c_str()), 0);
  ShellSession shell(80, 25, dir.path());
  ASSERT_TRUE(shell.started());
  shell.run("./zevconf");
  ASSERT_TRUE(shell.tmux().waitForText("Press a key to continue..."));
  shell.tmux().type("y");
  ASSERT_TRUE(shell.tmux().waitForText("In PATHS.ZEV the program already exists under :"));
  EXPECT_GT(shell.tmux().capture().findRow("C:\\ARJ\\ARJ.EXE"), 0) << "the file was read";
  shell.tmux().press({"Enter", "Enter", "Enter", "Enter", "Enter", "Enter"});
  ASSERT_TRUE(shell.tmux().waitForText("Do you want to create a new PATHS.ZEV ?"));
  shell.tmux().type("y");
  ASSERT_TRUE(shell.waitForPrompt(2));
  EXPECT_EQ(shell.statusAtPrompt(2), 0);
  EXPECT_EQ(shell.sttyAtPrompt(2), shell.sttyAtPrompt(1));
  const TermGrid grid = shell.tmux().capture();
  const int row = grid.findRow("Error accessing PATHS.ZEV !");
  ASSERT_GT(row, 0);
  EXPECT_EQ(grid.rowText(row), "Error accessing PATHS.ZEV !  - Program halted");
  EXPECT_EQ(grid.rowText(row + 1), "$");
  EXPECT_EQ(grid.findRow("Thanks for using"), 0);
  EXPECT_EQ(dir.read("paths.zev"), old);
}

// Answers zevconf's questions for a PATHS.ZEV that is there: Y to change
// it, Enter keeps each of the six entries, Y to write it; N to the netmail.
void keepEveryToolAndSave(ShellSession& shell) {
  ASSERT_TRUE(shell.tmux().waitForText("Press a key to continue..."));
  shell.tmux().type("y");
  ASSERT_TRUE(shell.tmux().waitForText("In PATHS.ZEV the program already exists under :"));
  shell.tmux().press({"Enter", "Enter", "Enter", "Enter", "Enter", "Enter"});
  ASSERT_TRUE(shell.tmux().waitForText("Do you want to create a new PATHS.ZEV ?"));
  shell.tmux().type("y");
  ASSERT_TRUE(shell.tmux().waitForText("Do you want to use netmail with ZEV ?"));
  shell.tmux().type("n");
}

// A folder "PATHS.ZEV" first in byte order beside the file "Paths.zev": the
// load reads the file, and the save replaces that file, under the name the
// program gives, leaving the folder alone.
TEST(ZevconfInTmux, AFolderOfTheNameBesideThePathsFileIsLeftAlone) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  dir.write("PATHS.ZEV/inside", "");
  dir.write("Paths.zev", "arj=c:\\arj\\arj.exe\r\n");
  ASSERT_EQ(::symlink(ZEVCONF_PATH, (dir / "zevconf").c_str()), 0);
  ShellSession shell(80, 25, dir.path());
  ASSERT_TRUE(shell.started());
  shell.run("./zevconf");
  ASSERT_NO_FATAL_FAILURE(keepEveryToolAndSave(shell));
  ASSERT_TRUE(shell.waitForPrompt(2));
  EXPECT_EQ(shell.statusAtPrompt(2), 0);
  EXPECT_GT(shell.tmux().capture().findRow("Thanks for using Zevrak Configuration !"), 0);
  EXPECT_EQ(dir.read("paths.zev"), "ARJ=C:\\ARJ\\ARJ.EXE\r\n");
  EXPECT_FALSE(dir.exists("Paths.zev"));
  EXPECT_TRUE(dir.exists("PATHS.ZEV/inside")) << "the folder was touched";
}

// A shared settings folder: the user may write paths.zev (mode 666) but
// not the folder, which loses its write permission while zevconf waits
// between the load and the save. The file is rewritten in place. Root may
// write every folder, so zevconf runs as "nobody".
TEST(ZevconfInTmux, APathsFileInAFolderTheUserMayNotWriteIsRewrittenInPlace) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "needs root and setpriv, to run zevconf as a user who may not write the folder";
  TempDir dir;
  dir.write("paths.zev", "ARJ=C:\\ARJ\\ARJ.EXE\r\nXYZ=OTHER\r\n");
  ASSERT_EQ(::chmod((dir / "paths.zev").c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  ASSERT_EQ(::symlink(ZEVCONF_PATH, (dir / "zevconf").c_str()), 0);
  ShellSession shell(80, 25, dir.path());
  ASSERT_TRUE(shell.started());
  shell.run("setpriv --reuid=nobody --regid=nogroup --clear-groups ./zevconf");
  ASSERT_TRUE(shell.tmux().waitForText("Press a key to continue..."));
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_NO_FATAL_FAILURE(keepEveryToolAndSave(shell));
  ASSERT_TRUE(shell.waitForPrompt(2));
  EXPECT_EQ(shell.statusAtPrompt(2), 0);
  EXPECT_GT(shell.tmux().capture().findRow("Thanks for using Zevrak Configuration !"), 0);
  EXPECT_EQ(dir.read("paths.zev"), "ARJ=C:\\ARJ\\ARJ.EXE\r\n");
  struct stat info {};
  ASSERT_EQ(::stat((dir / "paths.zev").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0666u);
  EXPECT_EQ(info.st_uid, 0u) << "the old file itself, not a new one";
}

TEST(ZevconfInTmux, TheKeyLeftAtTheLastPauseIsTypedIntoTheShell) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  ASSERT_EQ(::symlink(ZEVCONF_PATH, (dir / "zevconf").c_str()), 0);
  // N to the tool paths (the welcome pause leaves it for that question), Y
  // to netmail, Enter at name, node number and path: the path stays
  // disabled, and the refusal's pause gets the x.
  const std::string keys = "ny\r\r\rx";
  ScriptedDevice reference(keys);
  const dos::FileSystem files(dir.path());
  ASSERT_EQ(config::runConfigurator(reference, files), 0);
  ASSERT_EQ(reference.keysLeft(), 1U);

  ShellSession shell(80, 25, dir.path());
  ASSERT_TRUE(shell.started());
  shell.run("./zevconf");
  ASSERT_TRUE(shell.tmux().waitForText("Press a key to continue..."));
  // Typed all at once: the program takes only the keys it reads.
  shell.tmux().type(keys);
  ASSERT_TRUE(shell.waitForPrompt(2));
  EXPECT_EQ(shell.statusAtPrompt(2), 0);
  EXPECT_EQ(shell.sttyAtPrompt(2), shell.sttyAtPrompt(1));

  const Screen& last = reference.lastFrame();
  const int promptRow = last.cursorRow();
  ASSERT_TRUE(shell.tmux().waitFor(
      [&](const test::TermGrid& grid) { return grid.rowText(promptRow) == "$ x"; },
      "the x at the shell's prompt"));
  EXPECT_EQ(test::compareWithScreen(shell.tmux().capture(), last, {promptRow}), "");
  EXPECT_FALSE(dir.exists("netmail.zev"));
}

}  // namespace
}  // namespace zev
