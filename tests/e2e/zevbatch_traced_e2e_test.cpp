// The typical run of zevbatch, typed into the built program in a real
// terminal: every screen the user waits at equals the in-process model for the
// same keys, and the line lands in the existing night.bat.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "batch/creator.hpp"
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

// Welcome pauses; Y to the opening question; hack scan Y, screen N, archives
// Y, "c:", verbose N; the hack-scan intro's pause; filter N, no-filter N,
// netmail N, empty report Y; the archive intro's pause; archive bit Y, memory
// N, log files N, ANSI bombs N; Y to the review, "night"; the confirmation's
// pause; N to another command line.
const std::string kTracedKeys = std::string("x ") + "y" + "yny" + "c:\r" + "n" + "x" + "nnny" +
                                " " + "ynnn" + "y" + "night\r" + " " + "n";
constexpr std::string_view kOldBatchFile = "@ECHO OFF\r\nREM nightly scans\r\n";

TEST(ZevbatchTracedRun, InARealTerminal) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";

  // The model runs in a folder of its own, with the same night.bat.
  TempDir modelDir;
  modelDir.write("night.bat", kOldBatchFile);
  ScriptedDevice reference(kTracedKeys);
  ASSERT_EQ(batch::runCreator(reference, dos::FileSystem(modelDir.path())), 0);
  ASSERT_EQ(reference.keysLeft(), 0u);

  TempDir dir;
  dir.write("night.bat", kOldBatchFile);
  ASSERT_EQ(::symlink(ZEVBATCH_PATH, (dir / "zevbatch").c_str()), 0);
  ShellSession shell(80, 25, dir.path());
  ASSERT_TRUE(shell.started());
  shell.run("./zevbatch");

  // Each key goes in only once the terminal shows what the model showed
  // while it waited for that key.
  test::typeScreenByScreen(shell.tmux(), kTracedKeys, 0, [&](std::size_t n) -> const Screen& {
    return reference.frameBeforeKey(n);
  });
  ASSERT_FALSE(::testing::Test::HasFailure());

  ASSERT_TRUE(shell.waitForPrompt(2));
  EXPECT_EQ(shell.statusAtPrompt(2), 0);
  EXPECT_EQ(shell.sttyAtPrompt(2), shell.sttyAtPrompt(1));
  EXPECT_EQ(dir.read("night.bat"), std::string(kOldBatchFile) + "ZEV D C: A W B \r\n");
  EXPECT_FALSE(dir.exists("NIGHT.BAT")) << "the existing file is appended to, not a second one";
  EXPECT_EQ(modelDir.read("night.bat"), dir.read("night.bat"));

  const TermGrid grid = shell.tmux().capture();
  EXPECT_EQ(grid.rowText(3), "Do you want to enter an other command-line ?");
  EXPECT_EQ(grid.rowText(5), "Thank you for using Zevrak Batch-File Creator !");
  EXPECT_EQ(grid.rowText(6), "$");
}

TEST(ZevbatchTracedRun, TheReviewLineIsYellowInTheTerminal) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  ASSERT_EQ(::symlink(ZEVBATCH_PATH, (dir / "zevbatch").c_str()), 0);
  TmuxSession tmux(80, 25, "./zevbatch", dir.path());
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.waitForText("Press a key to continue..."));
  tmux.type("x");
  ASSERT_TRUE(tmux.waitForText("ZEV has several main objectives :"));
  tmux.type(" ");
  ASSERT_TRUE(tmux.waitForText("Do you want to create a batch-file ?"));
  tmux.type("y");
  ASSERT_TRUE(tmux.waitForText("Do you want to scan your HD for hacks ?"));
  tmux.type("nn");  // no scan at all: the list questions
  ASSERT_TRUE(tmux.waitForText("HACKS.ZEV"));
  tmux.type("y");
  ASSERT_TRUE(tmux.waitForText("Do you want to create/append a batch-file"));
  const TermGrid grid = tmux.capture();
  const int row = grid.findRow("ZEV L");
  ASSERT_GT(row, 0);
  EXPECT_EQ(grid.rowText(row), "ZEV L");
  for (int column = 1; column <= 5; ++column) {
    EXPECT_EQ(grid.at(column, row).fg, 11) << "bright yellow, ANSI 3 + 8, at column " << column;
    EXPECT_FALSE(grid.at(column, row).blink);
  }
  EXPECT_EQ(grid.at(1, 1).fg, 14) << "the title in light cyan, ANSI 6 + 8";
}

}  // namespace
}  // namespace zev
