#include "platform/frame_pacer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace zev {
namespace {

using namespace std::chrono_literals;
using Clock = FramePacer::Clock;

// A device as the pacer sees it: keys waiting or not, a resize noted or not,
// and the frames it sent, each with the width it was drawn for and when.
struct FakeOutlet : FrameOutlet {
  struct Frame {
    int columns;
    Clock::time_point at;
  };
  bool waiting = false;
  int keyCounts = 0;  // how often the keys waiting were asked for
  int columns = 80;
  int resizedTo = 0;  // a resize noted and not acted on yet, 0: none
  Clock::time_point now = Clock::time_point{} + std::chrono::hours{1};
  std::vector<Frame> frames;

  bool keysWaiting() override {
    ++keyCounts;
    return waiting;
  }
  bool catchUp() override {
    if (resizedTo == 0) return false;
    columns = resizedTo;
    resizedTo = 0;
    frames.push_back({columns, now});  // the redraw at the new size
    return true;
  }
  void sendFrame() override { frames.push_back({columns, now}); }
};

struct PacerTest : ::testing::Test {
  FakeOutlet outlet;
  FramePacer pacer{outlet, [this] { return outlet.now; }};

  // A frame asked for while keys are waiting, right after one that went out.
  void putOffAFrame() {
    outlet.waiting = false;
    pacer.presented(false);
    outlet.frames.clear();
    outlet.waiting = true;
    outlet.now += 1ms;
    pacer.presented(false);
    ASSERT_TRUE(outlet.frames.empty());
    ASSERT_TRUE(pacer.framePutOff());
  }
};

TEST_F(PacerTest, AFrameWithNoKeysWaitingGoesOutAtOnce) {
  pacer.presented(false);
  EXPECT_EQ(outlet.frames.size(), 1U);
  EXPECT_FALSE(pacer.framePutOff());
}

// The last key typed ahead leaves the bytes of a sequence that never ends
// (keys still "waiting" when it is taken); the device then waits for the
// rest of it, for the guard, and drops it. The screen the program asked
// for must be up before that wait, and before any other that blocks.
TEST_F(PacerTest, AFramePutOffGoesOutBeforeAnyRealWait) {
  struct Case {
    const char* what;
    int timeoutMs;
    bool sent;
  };
  const Case cases[] = {
      {"a wait without limit", -1, true},
      {"the wait for the rest of a key", 1000, true},
      {"the Esc delay", 100, true},
      {"only a look", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    putOffAFrame();
    pacer.keyTaken();  // the fragment is still waiting
    EXPECT_TRUE(outlet.frames.empty());
    pacer.beforeWait(c.timeoutMs);
    EXPECT_EQ(outlet.frames.size(), c.sent ? 1U : 0U);
    EXPECT_EQ(pacer.framePutOff(), !c.sent);
    pacer.beforeWait(-1);
  }
}

TEST_F(PacerTest, TheLastKeyTakenBringsTheFramePutOff) {
  putOffAFrame();
  pacer.keyTaken();
  EXPECT_TRUE(outlet.frames.empty());
  outlet.waiting = false;
  pacer.keyTaken();
  EXPECT_EQ(outlet.frames.size(), 1U);
}

// A key every millisecond for ten seconds, each one answered by a new screen:
// the terminal still sees one at least every 50 ms, and not one per key.
TEST_F(PacerTest, DuringAStreamOfKeysAFrameGoesOutAtLeastEvery50Ms) {
  outlet.waiting = true;
  const Clock::time_point start = outlet.now;
  for (int key = 0; key < 10000; ++key) {
    outlet.now += 1ms;
    pacer.keyTaken();
    pacer.presented(false);
  }
  ASSERT_FALSE(outlet.frames.empty());
  Clock::time_point last = start;
  for (const FakeOutlet::Frame& frame : outlet.frames) {
    EXPECT_LE(frame.at - last, FramePacer::kTypeAheadBound);
    last = frame.at;
  }
  EXPECT_LE(outlet.now - last, FramePacer::kTypeAheadBound);
  EXPECT_LT(outlet.frames.size(), 10000U / 10);
}

// With an ending noted, the screen the program leaves goes out at once,
// however many keys wait, and without a look at them.
TEST_F(PacerTest, AnEndingIsActedOnAtOnce) {
  putOffAFrame();
  const int asked = outlet.keyCounts;
  outlet.now += 1ms;
  pacer.presented(true);
  EXPECT_EQ(outlet.frames.size(), 1U);
  EXPECT_FALSE(pacer.framePutOff());
  EXPECT_EQ(outlet.keyCounts, asked);
}

// Resized from 80 to 20 columns and back while typed-ahead keys were read,
// the program ends with keys still waiting: the frame that goes out at the
// release is drawn for the size the terminal has by then.
TEST_F(PacerTest, AFrameThatGoesOutAtTheReleaseTakesAResizeAlreadyNoted) {
  outlet.columns = 20;
  putOffAFrame();
  outlet.resizedTo = 80;
  pacer.released();
  ASSERT_EQ(outlet.frames.size(), 1U);
  EXPECT_EQ(outlet.frames.back().columns, 80);
  EXPECT_FALSE(pacer.framePutOff());
  // Nothing put off: the release sends nothing more.
  pacer.released();
  EXPECT_EQ(outlet.frames.size(), 1U);
}

}  // namespace
}  // namespace zev
