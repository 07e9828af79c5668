// Typed and pasted input in a real terminal: input modes an earlier program
// left behind, and a paste far longer than any entry.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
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
using test::TmuxSession;

// The typical run up to the batch-file name: welcome pauses; Y to the
// opening question; hack scan Y, screen N, archives Y, the drive or files
// to scan; verbose N; the hack-scan intro's pause; filter N,
// no-filter N, netmail N, empty report Y; the archive intro's pause;
// archive bit Y, memory N, log files N, ANSI bombs N; Y to the review.
std::string keysToTheName(std::string_view scanTarget) {
  return std::string("x yyny") + std::string(scanTarget) + "\rnxnnny ynnny";
}
// After the name: the confirmation's pause, N to another command line.
constexpr std::string_view kKeysAfterTheName = "\r n";

class InputInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_EQ(::symlink(ZEVBATCH_PATH, (dir / "zevbatch").c_str()), 0);
  }

  // The screens and the file of the same keys (code page 437), run in-process.
  static ScriptedDevice model(const std::string& keys, const TempDir& where) {
    ScriptedDevice device(keys);
    EXPECT_EQ(batch::runCreator(device, dos::FileSystem(where.path())), 0);
    EXPECT_EQ(device.keysLeft(), 0u);
    return device;
  }

  // Waits until the pane shows `screen`, cursor included.
  static void expectShows(TmuxSession& tmux, const Screen& screen, std::string_view what) {
    std::string differences;
    if (!tmux.waitFor(
            [&](const test::TermGrid& grid) {
              differences = test::compareWithScreen(grid, screen);
              return differences.empty();
            },
            what))
      ADD_FAILURE() << differences;
    const std::pair<int, int> cursor{screen.cursorColumn(), test::cursorRowOn(screen.cursorRow(), 25)};
    EXPECT_TRUE(tmux.waitFor([&](const test::TermGrid&) { return tmux.cursor() == cursor; }, "the cursor"));
  }

  TempDir dir;
};

// The input flags of the terminal `tty` as the program running there has
// set them; all of them when it cannot be read.
tcflag_t inputFlagsOf(const std::string& tty) {
  const int fd = ::open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  termios modes{};
  const bool read = fd >= 0 && ::tcgetattr(fd, &modes) == 0;
  if (fd >= 0) ::close(fd);
  return read ? modes.c_iflag : ~tcflag_t{0};
}

// IGNCR would drop every Enter, INLCR turn none into one here but Ctrl-J
// into Enter, ISTRIP turn a typed é (two UTF-8 bytes with the eighth bit)
// into "C)". Whatever stty left, the run is the usual one, and the modes
// are as they were when it ends.
TEST_F(InputInTmux, InputModesLeftBehindChangeNothingAndAreBackAfterTheRun) {
  for (const char* mode : {"igncr", "inlcr", "istrip"}) {
    SCOPED_TRACE(mode);
    // The drive or files to scan hold an é: code page 437's 130 for the model.
    const std::string typedKeys = keysToTheName("c:\u00e9") + "night";
    const std::string modelKeys = keysToTheName("c:\x82") + "night" + std::string(kKeysAfterTheName);
    TempDir modelDir;
    const ScriptedDevice reference = model(modelKeys, modelDir);

    ShellSession shell(80, 25, dir.path());
    ASSERT_TRUE(shell.started());
    // Ctrl-J ends the shell's lines: with IGNCR the shell gets no Enter either.
    shell.tmux().type(std::string("stty ") + mode);
    shell.tmux().press({"C-j"});
    ASSERT_TRUE(shell.waitForPrompt(2));
    ASSERT_NE(shell.sttyAtPrompt(2), shell.sttyAtPrompt(1)) << "stty " << mode << " changed nothing";
    shell.tmux().type("./zevbatch");
    shell.tmux().press({"C-j"});
    // Everything up to the drive or files to scan goes in screen by screen; the é
    // goes as the terminal sends it, in UTF-8.
    const std::size_t atScanTarget = std::string("x yyny").size();
    test::typeScreenByScreen(shell.tmux(), modelKeys.substr(0, atScanTarget + 2), 0,
                             [&](std::size_t n) -> const Screen& { return reference.frameBeforeKey(n); });
    ASSERT_FALSE(HasFailure());
    expectShows(shell.tmux(), reference.frameBeforeKey(atScanTarget + 2), "the scan target c:");
    // What the run reads with, whether or not the keys of this run would show it.
    EXPECT_EQ(inputFlagsOf(shell.tmux().paneTty()) & (IGNCR | INLCR | ICRNL | ISTRIP | PARMRK | INPCK), 0u);
    shell.tmux().type("\u00e9");
    test::typeScreenByScreen(shell.tmux(), modelKeys, atScanTarget + 3,
                             [&](std::size_t n) -> const Screen& { return reference.frameBeforeKey(n); });
    ASSERT_FALSE(HasFailure()) << typedKeys;
    ASSERT_TRUE(shell.waitForPrompt(3));
    EXPECT_EQ(shell.statusAtPrompt(3), 0);
    EXPECT_EQ(shell.sttyAtPrompt(3), shell.sttyAtPrompt(2)) << "the modes stty set are back";
    ASSERT_TRUE(modelDir.exists("NIGHT.BAT"));
    EXPECT_EQ(dir.read("NIGHT.BAT"), modelDir.read("NIGHT.BAT"));
    ::unlink((dir / "NIGHT.BAT").c_str());
  }
}

// A name pasted 100,000 characters long: the entry keeps its 126, the file
// gets the usual 8-character name, and the screen is the one the same keys
// typed one by one give.
TEST_F(InputInTmux, AHugePastedNameEndsAsTheUsualEightCharacterName) {
  constexpr std::size_t kPasted = 100000;
  std::string name;
  while (name.size() < kPasted) name += "nightscan";
  name.resize(kPasted);
  const std::string before = keysToTheName("c:");
  TempDir modelDir;
  const ScriptedDevice reference = model(before + name + std::string(kKeysAfterTheName), modelDir);
  ASSERT_TRUE(modelDir.exists("NIGHTSCA.BAT"));

  ShellSession shell(80, 25, dir.path());
  ASSERT_TRUE(shell.started());
  shell.run("./zevbatch");
  test::typeScreenByScreen(shell.tmux(), before, 0,
                           [&](std::size_t n) -> const Screen& { return reference.frameBeforeKey(n); });
  ASSERT_FALSE(HasFailure());
  expectShows(shell.tmux(), reference.frameBeforeKey(before.size()), "the batch-file name prompt");
  TempDir buffer;
  buffer.write("paste", name);
  shell.tmux().tmux({"load-buffer", buffer / "paste"});
  shell.tmux().tmux({"paste-buffer", "-t", "zev"});
  expectShows(shell.tmux(), reference.frameBeforeKey(before.size() + kPasted), "the pasted name");
  test::typeScreenByScreen(shell.tmux(), kKeysAfterTheName, 0,
                           [&](std::size_t n) -> const Screen& {
                             return reference.frameBeforeKey(before.size() + kPasted + n);
                           });
  ASSERT_TRUE(shell.waitForPrompt(2));
  EXPECT_EQ(shell.statusAtPrompt(2), 0);
  EXPECT_EQ(shell.sttyAtPrompt(2), shell.sttyAtPrompt(1));
  EXPECT_EQ(dir.read("NIGHTSCA.BAT"), modelDir.read("NIGHTSCA.BAT"));
}

}  // namespace
}  // namespace zev
