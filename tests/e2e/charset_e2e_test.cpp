// zevbatch in a locale whose set has characters of more than one byte: the
// bytes a GB18030 terminal sends for a typed "é" name the batch file, in the
// same set. (tmux itself speaks UTF-8, so its picture of the screen says
// nothing here: the in-process locale table checks what is sent.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"
#include "tests/support/test_locales.hpp"
#include "tests/support/tmux.hpp"

namespace zev {
namespace {

using test::ShellSession;
using test::TmuxSession;

TEST(CharsetEndToEnd, AnEAcuteTypedInGb18030NamesTheBatchFile) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  const test::TestLocales locales;
  std::string why;
  if (!locales.make("zh_CN.GB18030", why)) GTEST_SKIP() << why;
  test::TempDir dir;
  ASSERT_EQ(::symlink(ZEVBATCH_PATH, (dir / "zevbatch").c_str()), 0);
  ShellSession shell(80, 25, dir.path());
  ASSERT_TRUE(shell.started());
  // glibc's newlocale loses the list it makes of LOCPATH's folders (28
  // bytes, only when LOCPATH is set): a leak of the C library's, not ours,
  // which the sanitizer build would otherwise end the run with.
  dir.write("lsan.supp", "leak:__argz_add_sep\n");
  shell.run("LSAN_OPTIONS=suppressions=lsan.supp LOCPATH='" + locales.path() +
            "' LC_ALL=zh_CN.GB18030 ./zevbatch");
  ASSERT_TRUE(shell.tmux().waitForText("Press a key to continue..."));
  // Both welcome pauses, Y to open, the list pass (N N Y), Y at the review,
  // then the name "nét": é is 0xA8 0xA6 in GB18030, typed as raw bytes.
  shell.tmux().type("  YNNYYn");
  shell.tmux().tmux({"send-keys", "-t", "zev", "-H", "a8", "a6"});
  shell.tmux().type("t");
  shell.tmux().press({"Enter"});
  // The pause after saving, and no to a further line.
  shell.tmux().type(" N");
  ASSERT_TRUE(shell.waitForPrompt(2));
  EXPECT_EQ(shell.statusAtPrompt(2), 0);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"N\xa8\xa6T.BAT", "lsan.supp", "zevbatch"}));
  EXPECT_EQ(dir.read("N\xa8\xa6T.BAT"), "ZEV L\r\n");
}

}  // namespace
}  // namespace zev
