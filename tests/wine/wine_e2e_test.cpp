// The cross-built zevbatch.exe and zevconf.exe under Wine, in a real terminal
// emulator: started from an interactive shell in tmux, each screen against
// the in-process model for the same keys, the files' bytes, the exit
// statuses, Ctrl-C. tools/test-windows names the cross build folder in
// ZEV_WINDOWS_BUILD; without it, or without Wine, the tests are skipped.
//
// Wine's console draws the cells of its screen buffer on the terminal
// itself, in its own way: light grey on black in the terminal's default
// colours, and no blink (the console's cell API has none). The comparison
// allows exactly that and nothing more.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

#include "batch/creator.hpp"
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
using test::TermCell;
using test::TermGrid;
using test::TmuxSession;

// Wine starts slowly the first time in a prefix.
constexpr auto kFirstScreenTimeout = std::chrono::seconds(90);

// What a cell of the screen looks like through Wine's console.
TermCell throughWine(TermCell cell) {
  if (cell.fg == -1) cell.fg = 7;
  if (cell.bg == -1) cell.bg = 0;  // kNotCaptured stays what it is
  cell.blink = false;
  return cell;
}

std::string differences(const TermGrid& grid, const Screen& screen,
                        const std::vector<int>& skipRows = {}) {
  std::ostringstream report;
  int count = 0;
  for (int row = 1; row <= grid.rows(); ++row) {
    const int screenRow = grid.rows() >= kScreenRows || row == 1 ? row : row + 1;
    if (screenRow > kScreenRows) break;
    if (std::find(skipRows.begin(), skipRows.end(), row) != skipRows.end()) continue;
    for (int column = 1; column <= std::min(grid.columns(), kScreenColumns); ++column) {
      const TermCell want = throughWine(test::expectedCell(screen.cellAt(column, screenRow)));
      const TermCell got = throughWine(grid.at(column, row));
      if (got == want) continue;
      // A blank shows only its background, and one the capture leaves out
      // not even that.
      if (want.ch == U' ' && got.ch == U' ' && (got.bg == want.bg || got.bg == test::kNotCaptured))
        continue;
      if (++count > 5) continue;
      report << "terminal " << column << "," << row << ": got U+" << std::hex
             << static_cast<std::uint32_t>(got.ch) << std::dec << " fg " << got.fg << " bg "
             << got.bg << ", want U+" << std::hex << static_cast<std::uint32_t>(want.ch)
             << std::dec << " fg " << want.fg << " bg " << want.bg << "\n  terminal row: \""
             << grid.rowText(row) << "\"\n  screen row:   \"" << screen.trimmedRow(screenRow)
             << "\"\n";
    }
  }
  if (count > 5) report << "... " << count << " cells differ in all\n";
  return report.str();
}

class UnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("ZEV_WINDOWS_BUILD");
    if (build == nullptr || *build == '\0')
      GTEST_SKIP() << "ZEV_WINDOWS_BUILD names no cross build (tools/test-windows sets it)";
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    if (std::system("wine --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "Wine is not installed";
    build_ = build;
    // tmux hands its environment on to the shell, and the shell to Wine.
    ::setenv("WINEPREFIX", (build_ + "/wineprefix").c_str(), 1);
    ::setenv("WINEDEBUG", "-all", 1);
    // Short command lines, so the shell's own line never wraps.
    for (const char* program : {"zevbatch.exe", "zevconf.exe"})
      ASSERT_EQ(::symlink((build_ + "/" + program).c_str(), (dir / program).c_str()), 0);
  }

  // Waits until the pane shows `screen` as Wine draws it.
  void expectShows(TmuxSession& tmux, const Screen& screen, std::string_view what,
                   std::vector<int> skip = {},
                   std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::string found;
    const bool shown = tmux.waitFor(
        [&](const TermGrid& grid) {
          found = differences(grid, screen, skip);
          return found.empty();
        },
        what, timeout);
    if (!shown) ADD_FAILURE() << found;
  }

  // The cell API writes the cells first and places the cursor after them: a
  // capture may fall in between, so the cursor gets a wait of its own.
  void expectCursor(TmuxSession& tmux, std::pair<int, int> wanted, const std::string& what) {
    if (!tmux.waitFor([&](const TermGrid&) { return tmux.cursor() == wanted; }, what,
                      std::chrono::seconds(20))) {
      EXPECT_EQ(tmux.cursor(), wanted) << what;
    }
  }

  // Types `keys` one at a time, each once the pane shows the screen the
  // model showed while it waited for that key, cursor included.
  void typeScreenByScreen(TmuxSession& tmux, const ScriptedDevice& reference,
                          const std::string& keys) {
    for (std::size_t n = 0; n < keys.size(); ++n) {
      const Screen& screen = reference.frameBeforeKey(n);
      expectShows(tmux, screen, "the screen before key " + std::to_string(n), {},
                  n == 0 ? std::chrono::milliseconds(kFirstScreenTimeout)
                         : std::chrono::milliseconds(std::chrono::seconds(20)));
      if (::testing::Test::HasFailure()) return;
      expectCursor(tmux, {screen.cursorColumn(), screen.cursorRow()},
                   "the cursor before key " + std::to_string(n));
      tmux.type(keys.substr(n, 1));
    }
  }

  std::string build_;
  TempDir dir;
};

// Welcome pauses; Y to the opening question; hack scan Y, screen N, archives
// Y, "c:", verbose N; the hack-scan intro's pause; filter N, no-filter N,
// netmail N, empty report Y; the archive intro's pause; archive bit Y, memory
// N, log files N, ANSI bombs N; Y to the review, "night"; the confirmation's
// pause; N to another command line.
const std::string kTypicalRun = std::string("x ") + "y" + "yny" + "c:\r" + "n" + "x" + "nnny" +
                                " " + "ynnn" + "y" + "night\r" + " " + "n";
constexpr std::string_view kOldBatchFile = "@ECHO OFF\r\nREM nightly scans\r\n";

TEST_F(UnderWine, TheTypicalZevbatchRunScreenByScreen) {
  TempDir modelDir;
  modelDir.write("night.bat", kOldBatchFile);
  ScriptedDevice reference(kTypicalRun);
  ASSERT_EQ(batch::runCreator(reference, dos::FileSystem(modelDir.path())), 0);
  ASSERT_EQ(reference.keysLeft(), 0u);

  dir.write("night.bat", kOldBatchFile);
  ShellSession shell(80, 25, dir.path());
  ASSERT_TRUE(shell.started());
  shell.run("wine zevbatch.exe");
  ASSERT_NO_FATAL_FAILURE(typeScreenByScreen(shell.tmux(), reference, kTypicalRun));
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(shell.waitForPrompt(2, std::chrono::seconds(60)));
  EXPECT_EQ(shell.statusAtPrompt(2), 0);
  EXPECT_EQ(dir.read("night.bat"), std::string(kOldBatchFile) + "ZEV D C: A W B \r\n");
  EXPECT_EQ(modelDir.read("night.bat"), dir.read("night.bat"));
  const Screen& last = reference.lastFrame();
  expectShows(shell.tmux(), last, "the thank-you screen", {last.cursorRow()});
  EXPECT_EQ(shell.sttyAtPrompt(2), shell.sttyAtPrompt(1)) << "the terminal's modes as they were";
}

TEST_F(UnderWine, ZevbatchAt24RowsLeavesOutRowTwo) {
  const std::string keys = "x n";
  TempDir modelDir;
  ScriptedDevice reference(keys);
  ASSERT_EQ(batch::runCreator(reference, dos::FileSystem(modelDir.path())), 0);
  ShellSession shell(80, 24, dir.path());
  ASSERT_TRUE(shell.started());
  shell.run("wine zevbatch.exe");
  expectShows(shell.tmux(), reference.frameBeforeKey(0), "the first welcome screen", {},
              kFirstScreenTimeout);
  shell.tmux().type("x");
  expectShows(shell.tmux(), reference.frameBeforeKey(1), "the second welcome screen");
  shell.tmux().type(" ");
  const Screen& question = reference.frameBeforeKey(2);
  expectShows(shell.tmux(), question, "the opening question");
  expectCursor(shell.tmux(), {question.cursorColumn(), question.cursorRow() - 1},
               "the cursor at the opening question");
  shell.tmux().type("n");
  ASSERT_TRUE(shell.waitForPrompt(2, std::chrono::seconds(60)));
  EXPECT_EQ(shell.statusAtPrompt(2), 0);
}

TEST_F(UnderWine, CtrlCAtTheOpeningQuestionEndsWithStatus255) {
  TempDir modelDir;
  ScriptedDevice reference(ScriptedDevice("x ").ctrlBreak());
  batch::runCreator(reference, dos::FileSystem(modelDir.path()));
  ShellSession shell(80, 25, dir.path());
  ASSERT_TRUE(shell.started());
  shell.run("wine zevbatch.exe");
  ASSERT_TRUE(shell.tmux().waitForText("Press a key to continue...", kFirstScreenTimeout));
  shell.tmux().type("x");
  ASSERT_TRUE(shell.tmux().waitForText("ZEV has several main objectives :"));
  shell.tmux().type(" ");
  ASSERT_TRUE(shell.tmux().waitForText("Do you want to create a batch-file ? <Y,N>"));
  shell.tmux().press({"C-c"});
  ASSERT_TRUE(shell.waitForPrompt(2, std::chrono::seconds(60)));
  EXPECT_EQ(shell.statusAtPrompt(2), 255);
  const Screen& last = reference.lastFrame();
  expectShows(shell.tmux(), last, "^C behind the question", {last.cursorRow()});
  EXPECT_EQ(shell.sttyAtPrompt(2), shell.sttyAtPrompt(1));
}

TEST_F(UnderWine, KeysFromAPipeAreReadLikeTypedOnesUntilTheyRunOut) {
  struct Case {
    const char* script;  // printf format
    int status;
  };
  // The whole script, or a script that runs out at the opening question:
  // the end of the input is Ctrl-Break.
  const Case cases[] = {{"x n", 0}, {"x \\033[A", 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ScriptedDevice keys("x ");
    if (c.status == 0)
      keys.type("n");
    else
      keys.noCharacterKey();
    TempDir modelDir;
    ScriptedDevice reference = keys;
    batch::runCreator(reference, dos::FileSystem(modelDir.path()));
    ShellSession shell(80, 25, dir.path());
    ASSERT_TRUE(shell.started());
    shell.run(std::string("printf '") + c.script + "' | wine zevbatch.exe");
    ASSERT_TRUE(shell.waitForPrompt(2, kFirstScreenTimeout));
    EXPECT_EQ(shell.statusAtPrompt(2), c.status);
    const Screen& last = reference.lastFrame();
    expectShows(shell.tmux(), last, "the last screen", {last.cursorRow()});
  }
}

TEST_F(UnderWine, ZevconfWithEnterAtEveryPromptFromAnEmptyFolder) {
  // Y at the welcome pause (it answers "create PATHS.ZEV"), Enter for all
  // six tools, Y to write; Y to netmail, Enter at name, node number and
  // path: the path stays disabled, and the refusal's pause gets the x.
  const std::string keys = "y\r\r\r\r\r\ryy\r\r\rx";
  TempDir modelDir;
  ScriptedDevice reference(keys);
  ASSERT_EQ(config::runConfigurator(reference, dos::FileSystem(modelDir.path())), 0);
  ASSERT_EQ(reference.keysLeft(), 1u) << "the pause only looks at the x";

  ShellSession shell(80, 25, dir.path());
  ASSERT_TRUE(shell.started());
  shell.run("wine zevconf.exe");
  // The welcome pause only looks at the key: the first question reads it.
  expectShows(shell.tmux(), reference.frames().front(), "the welcome screen", {},
              kFirstScreenTimeout);
  shell.tmux().type(keys.substr(0, 1));
  const auto& frames = reference.frames();
  for (std::size_t n = 1; n < keys.size(); ++n) {
    // The last key ends a pause that only looks at it: it is never read.
    const Screen& screen = n + 1 < keys.size() ? reference.frameBeforeKey(n) : frames[frames.size() - 2];
    expectShows(shell.tmux(), screen, "the screen before key " + std::to_string(n));
    if (HasFailure()) return;
    expectCursor(shell.tmux(), {screen.cursorColumn(), screen.cursorRow()},
                 "the cursor before key " + std::to_string(n));
    shell.tmux().type(keys.substr(n, 1));
  }
  ASSERT_TRUE(shell.waitForPrompt(2, std::chrono::seconds(60)));
  EXPECT_EQ(shell.statusAtPrompt(2), 0);
  EXPECT_EQ(modelDir.read("paths.zev"), "") << "every tool disabled: no line";
  EXPECT_TRUE(dir.exists("paths.zev") || dir.exists("PATHS.ZEV"));
  EXPECT_EQ(dir.read("paths.zev"), modelDir.read("paths.zev"));
  EXPECT_FALSE(dir.exists("netmail.zev"));
  EXPECT_FALSE(dir.exists("NETMAIL.ZEV"));
  const Screen& last = reference.lastFrame();
  // Not compared: whether the x reaches the shell. It does on Windows (the
  // in-process tests show that it stays in the console input), but Wine's
  // console reads the terminal ahead of the program, and what it read goes
  // when the program ends.
  expectShows(shell.tmux(), last, "the closing line", {last.cursorRow()});
}

TEST_F(UnderWine, ZevconfWritesTheNetmailFileByteForByte) {
  // N to the tool paths (left by the welcome pause), Y to netmail, a name,
  // a node number and an existing folder, Y to write.
  const std::string keys = std::string("ny") + "Joe Sysop\r" + "2:280/1\r" + "mail\r" + "y";
  TempDir modelDir;
  modelDir.write("mail/00000001.msg", "");
  ScriptedDevice reference(keys);
  ASSERT_EQ(config::runConfigurator(reference, dos::FileSystem(modelDir.path())), 0);
  ASSERT_EQ(reference.keysLeft(), 0u);

  dir.write("mail/00000001.msg", "");
  ShellSession shell(80, 25, dir.path());
  ASSERT_TRUE(shell.started());
  shell.run("wine zevconf.exe");
  ASSERT_TRUE(shell.tmux().waitForText("Press a key to continue...", kFirstScreenTimeout));
  shell.tmux().type(keys.substr(0, 1));
  for (std::size_t n = 1; n < keys.size(); ++n) {
    expectShows(shell.tmux(), reference.frameBeforeKey(n),
                "the screen before key " + std::to_string(n));
    if (HasFailure()) return;
    shell.tmux().type(keys.substr(n, 1));
  }
  ASSERT_TRUE(shell.waitForPrompt(2, std::chrono::seconds(60)));
  EXPECT_EQ(shell.statusAtPrompt(2), 0);
  EXPECT_EQ(modelDir.read("netmail.zev"), "Joe Sysop\r\n2:280/1\r\nMAIL\r\n");
  EXPECT_EQ(dir.read("netmail.zev"), modelDir.read("netmail.zev"));
}

TEST_F(UnderWine, AConsoleBelow80x24IsRefused) {
  ShellSession shell(79, 30, dir.path());
  ASSERT_TRUE(shell.started());
  shell.run("wine zevbatch.exe");
  ASSERT_TRUE(shell.waitForPrompt(2, kFirstScreenTimeout));
  EXPECT_EQ(shell.statusAtPrompt(2), 1);
  EXPECT_TRUE(shell.tmux().waitForText("zevbatch: needs a terminal of at least 80x24, this one is 79x30"));
}

}  // namespace
}  // namespace zev
