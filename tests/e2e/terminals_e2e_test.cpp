// The typical zevbatch run on the terminals whose capabilities differ most,
// each with its own terminfo entry: tmux's (which erases with the background
// in force though the entry does not say so) and GNU screen's (which does
// not); and a terminal without cursor addressing, which is refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "batch/creator.hpp"
#include "platform/dos_files.hpp"
#include "tests/support/scripted_device.hpp"
#include "tests/support/skipped_cases.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tmux.hpp"

namespace zev {
namespace {

using test::ScriptedDevice;
using test::ShellSession;
using test::TempDir;
using test::TmuxSession;

const std::string kTypicalKeys = std::string("x ") + "y" + "yny" + "c:\r" + "n" + "x" + "nnny" +
                                 " " + "ynnn" + "y" + "night\r" + " " + "n";

bool screenInstalled() { return std::system("screen -v >/dev/null 2>&1") == 0; }

TEST(TerminalsEndToEnd, TheTypicalRunShowsEveryScreenOnEachTerminal) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* name;
    const char* commandLine;
    bool needsScreen;
  };
  const Case cases[] = {
      {"tmux's own entry", "TERM=tmux-256color ./zevbatch", false},
      {"GNU screen's screen entry", "screen -q -c /dev/null ./zevbatch", true},
      // The outer terminal's name inside a multiplexer: tmux repeats no
      // character outside ASCII, GNU screen none at all and keeps no
      // background in its erases, whatever the xterm entry says.
      {"xterm-256color inside tmux", "TERM=xterm-256color ./zevbatch", false},
      {"xterm-256color inside GNU screen",
       "screen -q -c /dev/null sh -c 'TERM=xterm-256color exec ./zevbatch'", true},
      // Bad TERM values get the plain set, and still the same screens.
      {"an unknown TERM", "TERM=no-such-terminal ./zevbatch", false},
      {"an empty TERM", "TERM= ./zevbatch", false},
  };
  TempDir modelDir;
  ScriptedDevice reference(kTypicalKeys);
  ASSERT_EQ(batch::runCreator(reference, dos::FileSystem(modelDir.path())), 0);

  test::SkippedCases skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsScreen && !screenInstalled()) {
      skipped.note(std::string("GNU screen is not installed: ") + c.name + " not run");
      continue;
    }
    TempDir dir;
    ASSERT_EQ(::symlink(ZEVBATCH_PATH, (dir / "zevbatch").c_str()), 0);
    ShellSession shell(80, 25, dir.path());
    ASSERT_TRUE(shell.started());
    shell.run(c.commandLine);
    test::typeScreenByScreen(shell.tmux(), kTypicalKeys, 0, [&](std::size_t n) -> const Screen& {
      return reference.frameBeforeKey(n);
    });
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_TRUE(shell.waitForPrompt(2));
    EXPECT_EQ(shell.sttyAtPrompt(2), shell.sttyAtPrompt(1));
    EXPECT_EQ(dir.read("night.bat"), modelDir.read("night.bat"));
  }
  ZEV_SKIP_IF_ANY(skipped);
}

// tmux leaves erased cells out of what capture-pane writes back, so the
// comparisons above cannot see their background. A tmux client attached in
// a second tmux draws them (its tmux-256color entry has no bce, so it paints
// every blank), and that second pane shows what a user sees.
TEST(TerminalsEndToEnd, ErasedCellsShowTheirBackgroundWhereTmuxDrawsThem) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir modelDir;
  ScriptedDevice reference(kTypicalKeys);
  ASSERT_EQ(batch::runCreator(reference, dos::FileSystem(modelDir.path())), 0);
  TempDir dir;
  ASSERT_EQ(::symlink(ZEVBATCH_PATH, (dir / "zevbatch").c_str()), 0);
  TmuxSession inner(80, 25, "TERM=tmux-256color ./zevbatch", dir.path());
  ASSERT_TRUE(inner.started());
  TmuxSession outer(80, 25, "TERM=tmux-256color tmux -L " + inner.serverName() + " attach",
                    dir.path());
  ASSERT_TRUE(outer.started());
  // Up to the last screen, after the run has scrolled its window.
  const std::size_t last = kTypicalKeys.size() - 1;
  test::typeScreenByScreen(inner, kTypicalKeys.substr(0, last), 0,
                           [&](std::size_t n) -> const Screen& { return reference.frameBeforeKey(n); });
  ASSERT_FALSE(::testing::Test::HasFailure());
  std::string differences;
  const bool shown = outer.waitFor(
      [&](const test::TermGrid& grid) {
        differences = test::compareWithScreen(grid, reference.frameBeforeKey(last));
        for (int row = 1; row <= grid.rows(); ++row)
          for (int column = 1; column <= grid.columns(); ++column)
            if (grid.at(column, row).bg == test::kNotCaptured)
              differences += "a cell left out at " + std::to_string(column) + "," +
                             std::to_string(row) + "\n";
        return differences.empty();
      },
      "the last screen, drawn by a tmux client");
  EXPECT_TRUE(shown) << differences.substr(0, 2000);
}

TEST(TerminalsEndToEnd, WithoutColoursTheTextIsAllThereAndTheBrightPartsAreBold) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  ASSERT_EQ(::symlink(ZEVBATCH_PATH, (dir / "zevbatch").c_str()), 0);
  TmuxSession tmux(80, 25, "NO_COLOR=1 TERM=tmux-256color ./zevbatch", dir.path());
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.waitForText("Press a key to continue..."));
  const std::string capture = tmux.tmux({"capture-pane", "-p", "-e", "-t", "zev"});
  // The title is bright on DOS: bold here, and no colour at all anywhere.
  EXPECT_NE(capture.find("\x1b[1mZevrak Batch-File Creator"), std::string::npos) << capture;
  const test::TermGrid grid = tmux.capture();
  for (int row = 1; row <= grid.rows(); ++row)
    for (int column = 1; column <= grid.columns(); ++column) {
      const test::TermCell& cell = grid.at(column, row);
      EXPECT_EQ(cell.fg, -1) << column << "," << row << "\n" << capture;
      EXPECT_TRUE(cell.bg == -1 || cell.bg == test::kNotCaptured) << column << "," << row;
    }
  tmux.type("x");
  ASSERT_TRUE(tmux.waitForText("ZEV has several main objectives :"));
}

TEST(TerminalsEndToEnd, ATerminalWithoutCursorAddressingIsRefusedAndLeftAlone) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  ASSERT_EQ(::symlink(ZEVBATCH_PATH, (dir / "zevbatch").c_str()), 0);
  ASSERT_EQ(::symlink(ZEVCONF_PATH, (dir / "zevconf").c_str()), 0);
  ShellSession shell(80, 25, dir.path());
  ASSERT_TRUE(shell.started());
  shell.run("TERM=dumb ./zevbatch");
  ASSERT_TRUE(shell.waitForPrompt(2));
  EXPECT_EQ(shell.statusAtPrompt(2), 1);
  EXPECT_EQ(shell.sttyAtPrompt(2), shell.sttyAtPrompt(1));
  shell.run("TERM=dumb ./zevconf");
  ASSERT_TRUE(shell.waitForPrompt(3));
  EXPECT_EQ(shell.statusAtPrompt(3), 1);
  // Nothing but the shell's lines and the two messages: no clear, no colour.
  const test::TermGrid grid = shell.tmux().capture();
  EXPECT_EQ(grid.rowText(1), "$ TERM=dumb ./zevbatch");
  EXPECT_EQ(grid.rowText(2), "zevbatch: needs a terminal with cursor addressing, TERM=dumb has none");
  EXPECT_EQ(grid.rowText(3), "$ TERM=dumb ./zevconf");
  EXPECT_EQ(grid.rowText(4), "zevconf: needs a terminal with cursor addressing, TERM=dumb has none");
  EXPECT_FALSE(dir.exists("PATHS.ZEV"));

  // Output to a file is no terminal: the run goes on with the plain set.
  shell.run("printf 'x n' | TERM=dumb ./zevbatch >screen.out");
  ASSERT_TRUE(shell.waitForPrompt(4));
  EXPECT_EQ(shell.statusAtPrompt(4), 0);
  EXPECT_NE(dir.read("screen.out").find("Do you want to create a batch-file ?"), std::string::npos);
}

}  // namespace
}  // namespace zev
