// A console device for in-process tests: keys come from a script, and every
// presented screen is kept so a test can look at what the user saw while a
// key was awaited.
#pragma once

#include <deque>
#include <string_view>
#include <vector>

#include "platform/console_device.hpp"

namespace zev::test {

class ScriptedDevice : public ConsoleDevice {
 public:
  ScriptedDevice() = default;
  explicit ScriptedDevice(std::string_view typed) { type(typed); }

  // Queues each byte as a key with that character ("\r" is Enter).
  ScriptedDevice& type(std::string_view typed);
  ScriptedDevice& key(Key k);
  ScriptedDevice& ctrlBreak() { return key(Key::ctrlBreak()); }
  ScriptedDevice& noCharacterKey() { return key(Key::noCharacter()); }

  void present(const Screen& screen) override;
  // A waiting key; when the script has run out, Break (the end of input).
  Key waitForKey() override;
  Key readKey() override;
  void dropTypeAhead() override;

  std::size_t keysLeft() const { return keys_.size(); }
  std::size_t keysRead() const { return keysRead_; }
  // Screens as presented, one per wait for a key plus the final one.
  const std::vector<Screen>& frames() const { return frames_; }
  const Screen& lastFrame() const { return frames_.back(); }
  // The screen presented right before the n-th key (0-based) was read.
  const Screen& frameBeforeKey(std::size_t n) const { return framesBeforeKey_.at(n); }

 private:
  std::deque<Key> keys_;
  std::vector<Screen> frames_;
  std::vector<Screen> framesBeforeKey_;
  std::size_t keysRead_ = 0;
};

}  // namespace zev::test
