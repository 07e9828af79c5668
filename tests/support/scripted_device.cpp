#include "tests/support/scripted_device.hpp"

namespace zev::test {

ScriptedDevice& ScriptedDevice::type(std::string_view typed) {
  for (const char c : typed) keys_.push_back(Key::character(static_cast<std::uint8_t>(c)));
  return *this;
}

ScriptedDevice& ScriptedDevice::key(Key k) {
  keys_.push_back(k);
  return *this;
}

void ScriptedDevice::present(const Screen& screen) { frames_.push_back(screen); }

Key ScriptedDevice::waitForKey() {
  if (keys_.empty()) return Key::ctrlBreak();
  return keys_.front();
}

Key ScriptedDevice::readKey() {
  framesBeforeKey_.push_back(frames_.empty() ? Screen{} : frames_.back());
  if (keys_.empty()) return Key::ctrlBreak();
  const Key k = keys_.front();
  keys_.pop_front();
  ++keysRead_;
  return k;
}

void ScriptedDevice::dropTypeAhead() { keys_.clear(); }

}  // namespace zev::test
