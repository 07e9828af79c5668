// When a frame goes out. A screen asked for while more keys are already
// waiting (type-ahead, a paste) would be gone again at once: it is put off
// until the keys are taken, as curses does, but never past a bound, so that a
// long paste still shows how far it has got. Shared by every console device;
// no system call, and the clock is injected, so that a test steps time by
// hand.
#pragma once

#include <chrono>
#include <functional>

namespace zev {

// What the pacer asks of the device it paces.
class FrameOutlet {
 public:
  virtual ~FrameOutlet() = default;
  // True when a key, or a byte of one, is waiting beyond what the program
  // has been handed.
  virtual bool keysWaiting() = 0;
  // Acts on what was noted and changes the frame (a resize). True when that
  // drew the last screen whole already, so that nothing more is to send.
  virtual bool catchUp() = 0;
  // Sends the frame of the last screen presented.
  virtual void sendFrame() = 0;
};

class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  // The longest a frame is put off while keys keep coming: one frame in
  // 50 ms is 20 a second, about what the eye takes as motion, and a key's
  // echo later than that starts to feel slow.
  static constexpr std::chrono::milliseconds kTypeAheadBound{50};

  explicit FramePacer(FrameOutlet& outlet, Now now = Clock::now);

  // A new screen to show. With an ending noted it goes out at once, without
  // asking for keys: the program is on its way out, and the screen it leaves
  // is the one that stays.
  void presented(bool endingNoted);
  // The program takes a key: the last one that was waiting brings the frame
  // put off, since what the program does next may take a while (a file
  // search), and the screen shows where it is.
  void keyTaken();
  // The device is about to wait for input for `timeoutMs` (-1: no limit).
  // Only a look (0) keeps a frame put off: the screen shown while the
  // program really waits is the last one asked for, also when the wait is
  // only for the rest of a key that is then given up.
  void beforeWait(int timeoutMs);
  // The terminal is given back: the frame put off is the one that stays,
  // drawn for what was noted before (a resize).
  void released();
  // The device drew the whole last screen itself (a resume, a redraw).
  void drawnWhole();

  bool framePutOff() const { return putOff_; }

 private:
  void sendNow();

  FrameOutlet& outlet_;
  Now now_;
  bool putOff_ = false;
  Clock::time_point lastFrameAt_{};
};

}  // namespace zev
