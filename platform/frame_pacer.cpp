#include "platform/frame_pacer.hpp"

#include <utility>

namespace zev {

FramePacer::FramePacer(FrameOutlet& outlet, Now now) : outlet_(outlet), now_(std::move(now)) {}

void FramePacer::presented(bool endingNoted) {
  // The bound is checked before the keys are asked for: past it, the frame
  // goes out without a system call to count them.
  if (!endingNoted && now_() - lastFrameAt_ < kTypeAheadBound && outlet_.keysWaiting()) {
    putOff_ = true;
    return;
  }
  sendNow();
}

void FramePacer::keyTaken() {
  if (putOff_ && !outlet_.keysWaiting()) sendNow();
}

void FramePacer::beforeWait(int timeoutMs) {
  if (putOff_ && timeoutMs != 0) sendNow();
}

void FramePacer::released() {
  if (putOff_) sendNow();
}

void FramePacer::drawnWhole() {
  putOff_ = false;
  lastFrameAt_ = now_();
}

void FramePacer::sendNow() {
  putOff_ = false;
  if (!outlet_.catchUp()) outlet_.sendFrame();
  lastFrameAt_ = now_();
}

}  // namespace zev
