// zevconf in a real terminal emulator: the key its last pause leaves unread
// reaches the shell that runs after it, even when it was typed long before.
#include <gtest/gtest.h>
#include <unistd.h>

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
using test::TmuxSession;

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
