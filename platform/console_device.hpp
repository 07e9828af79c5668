// The console device under the dialogue kit: something that shows a Screen and
// hands out keys. The terminal is one; the tests script another.
#pragma once

#include <optional>

#include "platform/key.hpp"
#include "platform/screen.hpp"

namespace zev {

class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;

  // Brings what the user sees up to date with the screen. Called before every
  // wait for a key and once at the end.
  virtual void present(const Screen& screen) = 0;

  // Blocks until a key is waiting and leaves it there: the next readKey()
  // returns it, and a key never read stays for whoever reads after the
  // program. Returns Kind::Char (or NoChar) when a key is waiting, Break for
  // Ctrl-Break, the end of input or a hang-up, Terminate for an ending
  // asked for from outside.
  virtual Key waitForKey() = 0;

  // Blocks until a key arrives and takes it.
  virtual Key readKey() = 0;

  // Forgets every key typed ahead (Ctrl-Break loses them).
  virtual void dropTypeAhead() = 0;

  // Break or Terminate when an ending has come that no key read has
  // reported yet (Ctrl-Break, SIGTERM and the like), nothing otherwise.
  // Never blocks and reads no key; it is cheap enough to be asked between
  // two blocks of a file. Like a key read, it reports a Ctrl-Break once and
  // an ending from outside every time. A device that has no endings but
  // its keys keeps this one.
  virtual std::optional<Key> pendingEnding() { return std::nullopt; }
};

}  // namespace zev
