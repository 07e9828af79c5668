// A console device for in-process tests: keys come from a script, and every
// presented screen is kept so a test can look at what the user saw while a
// key was awaited.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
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

  // An ending that comes from outside (a Ctrl-C or a signal while no key
  // is awaited): noted from the `check`-th call of pendingEnding() on
  // (0-based), or from the first check or key read at which `come` holds
  // (a file being written, say). From then on it is what the checks and
  // the key reads report, a Break once, a Terminate always.
  ScriptedDevice& endingAtCheck(std::size_t check, Key ending);
  ScriptedDevice& endingWhen(std::function<bool()> come, Key ending);

  void present(const Screen& screen) override;
  // A waiting key; when the script has run out, Break (the end of input).
  Key waitForKey() override;
  Key readKey() override;
  void dropTypeAhead() override;
  std::optional<Key> pendingEnding() override;

  std::size_t keysLeft() const { return keys_.size(); }
  std::size_t keysRead() const { return keysRead_; }
  // Screens as presented, one per wait for a key plus the final one.
  const std::vector<Screen>& frames() const { return frames_; }
  const Screen& lastFrame() const { return frames_.back(); }
  // The screen presented right before the n-th key (0-based) was read.
  const Screen& frameBeforeKey(std::size_t n) const { return framesBeforeKey_.at(n); }
  // How often pendingEnding() was asked.
  std::size_t endingChecks() const { return endingChecks_; }

 private:
  // The scripted ending, when it has come and is still to be reported.
  std::optional<Key> endingNow();

  std::deque<Key> keys_;
  std::vector<Screen> frames_;
  std::vector<Screen> framesBeforeKey_;
  std::size_t keysRead_ = 0;
  std::optional<Key> ending_;
  std::optional<std::size_t> endingCheck_;
  std::function<bool()> endingCome_;
  bool endingCame_ = false;
  bool endingReported_ = false;
  std::size_t endingChecks_ = 0;
};

}  // namespace zev::test
