// How both programs start a run: the kit's behaviour and the files the
// dialogue gets.
#include <gtest/gtest.h>

#include "kit/program.hpp"
#include "tests/support/scripted_device.hpp"

namespace zev::kit {
namespace {

using test::ScriptedDevice;

constexpr Behaviour kPlain{FrameColours::KeepBackground, PauseKey::Taken};

// Tells the two behaviours apart by their traces: the colour of the title in the last frame, and
// whether the one typed key is still there after the pause.
TEST(Program, TheDialogueGetsAKitOfTheProgramsBehaviour) {
  struct Case {
    Behaviour behaviour;
    Attribute title;       // the frame's colours
    std::size_t keysLeft;  // after the pause
  };
  const Case cases[] = {
      {{FrameColours::KeepBackground, PauseKey::Taken}, 0x1B, 0},
      {{FrameColours::OnBlack, PauseKey::LeftWaiting}, 0x0B, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keysLeft == 0 ? "zevbatch's" : "zevconf's");
    ScriptedDevice device("y");
    const int status = runProgram(device, dos::FileSystem(), c.behaviour,
                                  [](Kit& kit, const dos::FileSystem&) {
                                    // Must come before the frame is opened, because the frame
                                    // works out its colours from the attribute in force: 0x17
                                    // gives 0x1B or, on black, 0x0B.
                                    kit.setAttribute(0x17);
                                    kit.openScreenFrame("T");
                                    kit.waitForKey();
                                  });
    EXPECT_EQ(status, 0);
    ASSERT_FALSE(device.frames().empty());
    EXPECT_EQ(device.lastFrame().cellAt(1, 1).attr, c.title);
    EXPECT_EQ(device.keysLeft(), c.keysLeft);
  }
}

TEST(Program, TheDialoguesFilesEndTheRunAtTheirChecksAndKeepTheCallersCheck) {
  dos::FileSystem files;
  int callersChecks = 0;
  files.setCheckpoint([&] { ++callersChecks; });
  ScriptedDevice device;
  // The ending appears once the caller's own check has run twice. That ties it to the order inside
  // a checkpoint: the caller's check runs first, then the kit looks for an ending.
  device.endingWhen([&] { return callersChecks >= 2; }, Key::terminate(143));
  int checksPassed = 0;
  const int status = runProgram(device, files, kPlain, [&](Kit&, const dos::FileSystem& checked) {
    for (int block = 0; block < 5; ++block) {
      // The first pair of brackets fetches the check and the second runs it. The first block
      // passes with a count of 1; in the second block the count reaches 2 and the run ends before
      // checksPassed is raised again.
      checked.checkpoint()();  // between two blocks of a file
      ++checksPassed;
    }
  });
  EXPECT_EQ(status, 143);
  EXPECT_EQ(checksPassed, 1) << "the ending is acted on at the check it came before";
  EXPECT_EQ(callersChecks, 2);
  files.checkpoint()();
  EXPECT_EQ(callersChecks, 3) << "the caller's files keep their own check alone";
}

}  // namespace
}  // namespace zev::kit
