// zevbatch in a real terminal emulator, started from an interactive shell:
// what tmux shows against the in-process screen model for the same keys,
// exit statuses, and the terminal's modes before and after every way out.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "batch/creator.hpp"
#include "platform/dos_files.hpp"
#include "tests/support/scripted_device.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/terminal_oracle.hpp"
#include "tests/support/tmux.hpp"

namespace zev {
namespace {

using test::ScriptedDevice;
using test::ShellSession;
using test::TempDir;
using test::TermGrid;
using test::TmuxSession;

constexpr const char* kQuestion = "Do you want to create a batch-file ? <Y,N>";

class ZevbatchInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    // A short command line, so the shell's own line never wraps.
    ASSERT_EQ(::symlink(ZEVBATCH_PATH, (dir / "zevbatch").c_str()), 0);
  }

  // The screens the dialogue shows for `keys`, run in-process.
  ScriptedDevice model(ScriptedDevice device) {
    const dos::FileSystem files(dir.path());
    batch::runCreator(device, files);
    return device;
  }

  // Waits until the pane shows `screen`, characters and colours, terminal
  // rows in `skip` aside.
  void expectShows(ShellSession& shell, const Screen& screen, std::string_view what,
                   std::vector<int> skip = {}) {
    TmuxSession& tmux = shell.tmux();
    std::string differences;
    const bool shown = tmux.waitFor(
        [&](const TermGrid& grid) {
          differences = test::compareWithScreen(grid, screen, skip);
          return differences.empty();
        },
        what);
    if (!shown) ADD_FAILURE() << differences;
  }

  // Where the terminal's cursor stands for the screen's cursor.
  static std::pair<int, int> mappedCursor(const Screen& screen, int rows) {
    return {screen.cursorColumn(), test::cursorRowOn(screen.cursorRow(), rows)};
  }

  // Starts zevbatch and brings it to the opening question.
  void reachOpeningQuestion(ShellSession& shell, const ScriptedDevice& reference) {
    shell.run("./zevbatch");
    ASSERT_TRUE(shell.tmux().waitForText("Press a key to continue..."));
    expectShows(shell, reference.frameBeforeKey(0), "the first welcome screen");
    shell.tmux().type("x");
    expectShows(shell, reference.frameBeforeKey(1), "the second welcome screen");
    shell.tmux().type(" ");
    expectShows(shell, reference.frameBeforeKey(2), "the opening question");
  }

  TempDir dir;
};

TEST_F(ZevbatchInTmux, NoAtTheOpeningQuestionAt25And24Rows) {
  const ScriptedDevice reference = model(ScriptedDevice("x n"));
  for (const int rows : {25, 24}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    ShellSession shell(80, rows, dir.path());
    ASSERT_TRUE(shell.started());
    ASSERT_NO_FATAL_FAILURE(reachOpeningQuestion(shell, reference));
    EXPECT_EQ(shell.tmux().cursor(), mappedCursor(reference.frameBeforeKey(2), rows));

    shell.tmux().type("n");
    ASSERT_TRUE(shell.waitForPrompt(2));
    EXPECT_EQ(shell.statusAtPrompt(2), 0);
    EXPECT_EQ(shell.sttyAtPrompt(2), shell.sttyAtPrompt(1));
    // The last screen stays; the prompt follows right below the thank-you
    // line, where the screen's cursor was.
    const Screen& last = reference.lastFrame();
    const int promptRow = mappedCursor(last, rows).second;
    expectShows(shell, last, "the thank-you screen", {promptRow});
    // The shell notes its prompt just before drawing it.
    EXPECT_TRUE(shell.tmux().waitFor(
        [&](const TermGrid& grid) { return grid.rowText(promptRow) == "$"; }, "the prompt"));
    EXPECT_EQ(shell.tmux().capture().rowText(promptRow - 1),
              "Thank you for using Zevrak Batch-File Creator !");
  }
}

TEST_F(ZevbatchInTmux, TypedCharactersComeBackAsTheirGlyphs) {
  // At the drive or file specification: é and ½ are code page 437 bytes
  // 130 and 171, echoed as their glyphs; the euro sign (not in the code
  // page) and the cursor-up key add nothing.
  const ScriptedDevice reference = model(ScriptedDevice("x yyny\x82\xAB")
                                             .noCharacterKey()
                                             .noCharacterKey()
                                             .type("\r"));
  ASSERT_NE(reference.frameBeforeKey(10).toString().find("\n\x82\xAB\n"), std::string::npos)
      << reference.frameBeforeKey(10).toString();
  ShellSession shell(80, 25, dir.path());
  ASSERT_TRUE(shell.started());
  ASSERT_NO_FATAL_FAILURE(reachOpeningQuestion(shell, reference));
  shell.tmux().type("yyny");
  expectShows(shell, reference.frameBeforeKey(6), "the drive or file specification prompt");
  shell.tmux().type("\u00e9\u00bd\u20ac");
  shell.tmux().press({"Up"});
  expectShows(shell, reference.frameBeforeKey(10), "the typed line");
  EXPECT_EQ(shell.tmux().cursor(), mappedCursor(reference.frameBeforeKey(10), 25));
  shell.tmux().press({"C-c"});
  ASSERT_TRUE(shell.waitForPrompt(2));
  EXPECT_EQ(shell.statusAtPrompt(2), 255);
}

TEST_F(ZevbatchInTmux, CtrlCAtAQuestionEndsWithStatus255) {
  const ScriptedDevice reference = model(ScriptedDevice("x ").ctrlBreak());
  ShellSession shell(80, 25, dir.path());
  ASSERT_TRUE(shell.started());
  ASSERT_NO_FATAL_FAILURE(reachOpeningQuestion(shell, reference));
  shell.tmux().press({"C-c"});
  ASSERT_TRUE(shell.waitForPrompt(2));
  EXPECT_EQ(shell.statusAtPrompt(2), 255);
  EXPECT_EQ(shell.sttyAtPrompt(2), shell.sttyAtPrompt(1));
  const Screen& last = reference.lastFrame();
  expectShows(shell, last, "^C behind the question", {mappedCursor(last, 25).second});
  EXPECT_NE(shell.tmux().capture().rowText(3).find(std::string(kQuestion) + " ^C"),
            std::string::npos);
}

TEST_F(ZevbatchInTmux, SuspendedAndBroughtBackItRedrawsEverything) {
  const ScriptedDevice reference = model(ScriptedDevice("x n"));
  ShellSession shell(80, 25, dir.path());
  ASSERT_TRUE(shell.started());
  ASSERT_NO_FATAL_FAILURE(reachOpeningQuestion(shell, reference));

  shell.tmux().press({"C-z"});
  ASSERT_TRUE(shell.waitForPrompt(2));
  EXPECT_EQ(shell.statusAtPrompt(2), 128 + SIGTSTP);
  EXPECT_EQ(shell.sttyAtPrompt(2), shell.sttyAtPrompt(1));
  ASSERT_TRUE(shell.tmux().waitForText("Stopped"));

  shell.run("fg");
  // The shell's lines vanish under a full redraw of the question screen.
  expectShows(shell, reference.frameBeforeKey(2), "the question screen after fg");
  EXPECT_EQ(shell.tmux().cursor(), mappedCursor(reference.frameBeforeKey(2), 25));

  shell.tmux().type("n");
  ASSERT_TRUE(shell.waitForPrompt(3));
  EXPECT_EQ(shell.statusAtPrompt(3), 0);
  EXPECT_EQ(shell.sttyAtPrompt(3), shell.sttyAtPrompt(1));
  const Screen& last = reference.lastFrame();
  expectShows(shell, last, "the thank-you screen", {mappedCursor(last, 25).second});
}

TEST_F(ZevbatchInTmux, AResizeRedrawsWhatFitsUntilItIsLargeEnoughAgain) {
  const ScriptedDevice reference = model(ScriptedDevice("x n"));
  const Screen& question = reference.frameBeforeKey(2);
  ShellSession shell(80, 25, dir.path());
  ASSERT_TRUE(shell.started());
  ASSERT_NO_FATAL_FAILURE(reachOpeningQuestion(shell, reference));

  for (const auto& [columns, rows] :
       {std::pair{100, 30}, std::pair{80, 24}, std::pair{60, 12}, std::pair{80, 25}}) {
    SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
    shell.tmux().resize(columns, rows);
    expectShows(shell, question, "the question screen after the resize");
    const TermGrid grid = shell.tmux().capture();
    // A bigger terminal's rest stays blank.
    for (int row = 1; row <= grid.rows(); ++row)
      for (int column = 1; column <= grid.columns(); ++column) {
        if (row > kScreenRows || column > kScreenColumns) {
          ASSERT_EQ(grid.at(column, row).ch, U' ') << column << "," << row;
        }
      }
  }
  shell.tmux().type("n");
  ASSERT_TRUE(shell.waitForPrompt(2));
  EXPECT_EQ(shell.statusAtPrompt(2), 0);
  EXPECT_EQ(shell.sttyAtPrompt(2), shell.sttyAtPrompt(1));
}

TEST_F(ZevbatchInTmux, SigtermEndsWithStatus143AndTheTerminalRestored) {
  const ScriptedDevice reference = model(ScriptedDevice("x n"));
  ShellSession shell(80, 25, dir.path());
  ASSERT_TRUE(shell.started());
  ASSERT_NO_FATAL_FAILURE(reachOpeningQuestion(shell, reference));
  const int program = shell.foregroundProcessGroup();
  ASSERT_GT(program, 1);
  ASSERT_EQ(::kill(program, SIGTERM), 0);
  ASSERT_TRUE(shell.waitForPrompt(2));
  EXPECT_EQ(shell.statusAtPrompt(2), 143);
  EXPECT_EQ(shell.sttyAtPrompt(2), shell.sttyAtPrompt(1));
  // Nothing more is written: the question stays, the prompt follows it.
  const Screen& question = reference.frameBeforeKey(2);
  expectShows(shell, question, "the question screen", {mappedCursor(question, 25).second});
}

TEST_F(ZevbatchInTmux, KeysFromAPipeAreReadLikeTypedOnesUntilTheyRunOut) {
  struct Case {
    const char* script;  // printf format
    int status;
  };
  // The whole script, or a script that runs out at the opening question:
  // the end of the input is Ctrl-Break.
  const Case cases[] = {{"x n", 0}, {"x \\033[A", 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ShellSession shell(80, 25, dir.path());
    ASSERT_TRUE(shell.started());
    shell.run(std::string("printf '") + c.script + "' | ./zevbatch");
    ASSERT_TRUE(shell.waitForPrompt(2));
    EXPECT_EQ(shell.statusAtPrompt(2), c.status);
    EXPECT_EQ(shell.sttyAtPrompt(2), shell.sttyAtPrompt(1));
    ScriptedDevice keys("x ");
    if (c.status == 0)
      keys.type("n");
    else
      keys.noCharacterKey();
    const ScriptedDevice reference = model(keys);
    const Screen& last = reference.lastFrame();
    expectShows(shell, last, "the last screen", {mappedCursor(last, 25).second});
  }
}

TEST_F(ZevbatchInTmux, ATerminalBelow80x24IsRefusedWithoutTouchingTheScreen) {
  for (const auto& [columns, rows] : {std::pair{79, 30}, std::pair{120, 23}}) {
    const std::string size = std::to_string(columns) + "x" + std::to_string(rows);
    SCOPED_TRACE(size);
    ShellSession shell(columns, rows, dir.path());
    ASSERT_TRUE(shell.started());
    shell.run("./zevbatch");
    ASSERT_TRUE(shell.waitForPrompt(2));
    EXPECT_EQ(shell.statusAtPrompt(2), 1);
    EXPECT_EQ(shell.sttyAtPrompt(2), shell.sttyAtPrompt(1));
    EXPECT_TRUE(shell.tmux().waitFor(
        [&](const TermGrid& grid) { return grid.rowText(3) == "$"; }, "the next prompt"));
    const TermGrid grid = shell.tmux().capture();
    // The shell's line is still there: nothing was cleared.
    EXPECT_EQ(grid.rowText(1), "$ ./zevbatch");
    EXPECT_EQ(grid.rowText(2), "zevbatch: needs a terminal of at least 80x24, this one is " + size);
  }
}

}  // namespace
}  // namespace zev
