/*
 * Plays back a queue of keys and keeps the screens presented in between. Each check, wait or read
 * first asks endingNow() whether the outside ending is due, so that ending overtakes the keys
 * still queued, which stay in place.
 */
#include "tests/support/scripted_device.hpp"

#include <utility>

namespace zev::test {

ScriptedDevice& ScriptedDevice::type(std::string_view typed) {
  for (const char c : typed) keys_.push_back(Key::character(static_cast<std::uint8_t>(c)));
  return *this;
}

ScriptedDevice& ScriptedDevice::key(Key k) {
  keys_.push_back(k);
  return *this;
}

ScriptedDevice& ScriptedDevice::endingAtCheck(std::size_t check, Key ending) {
  ending_ = ending;
  endingCheck_ = check;
  return *this;
}

ScriptedDevice& ScriptedDevice::endingWhen(std::function<bool()> come, Key ending) {
  ending_ = ending;
  endingCome_ = std::move(come);
  return *this;
}

std::optional<Key> ScriptedDevice::endingNow() {
  if (!ending_) return std::nullopt;
  // Once come, the ending stays come, even if the condition turns false again. pendingEnding()
  // counts before it asks, so check 0 holds at the first call, where 1 > 0.
  endingCame_ = endingCame_ || (endingCheck_ && endingChecks_ > *endingCheck_) ||
                (endingCome_ && endingCome_());
  const bool come = endingCame_;
  if (!come || (endingReported_ && ending_->kind == Key::Kind::Break)) return std::nullopt;
  endingReported_ = true;
  return ending_;
}

std::optional<Key> ScriptedDevice::pendingEnding() {
  ++endingChecks_;
  return endingNow();
}

void ScriptedDevice::present(const Screen& screen) { frames_.push_back(screen); }

Key ScriptedDevice::waitForKey() {
  if (const auto ending = endingNow()) return *ending;
  if (keys_.empty()) return Key::ctrlBreak();
  return keys_.front();
}

Key ScriptedDevice::readKey() {
  // Noted before the ending is looked at, so a read that takes no scripted key adds a frame too,
  // while keysRead_ stays put.
  framesBeforeKey_.push_back(frames_.empty() ? Screen{} : frames_.back());
  if (const auto ending = endingNow()) return *ending;
  if (keys_.empty()) return Key::ctrlBreak();
  const Key k = keys_.front();
  keys_.pop_front();
  ++keysRead_;
  return k;
}

void ScriptedDevice::dropTypeAhead() { keys_.clear(); }

}  // namespace zev::test
