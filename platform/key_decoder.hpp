// Turns the bytes a terminal sends into keys. Pure: bytes and a clock in, keys
// out, no I/O, so a table of byte strings tests it and a lone Esc is tested
// with an injected clock instead of a sleep.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/key.hpp"

namespace zev {

class KeyDecoder {
 public:
  using Clock = std::chrono::steady_clock;
  // An ESC with nothing after it for this long is the Esc key.
  static constexpr std::chrono::milliseconds kEscTimeout{50};

  // Feeds one byte that arrived at `now`.
  void push(std::uint8_t byte, Clock::time_point now);

  // The next complete key, if there is one at `now`. Bytes that cannot start
  // a key yet (an unfinished escape or UTF-8 sequence) wait for more input or
  // for their deadline.
  std::optional<Key> next(Clock::time_point now);

  // When the bytes held back become a key by themselves (the lone-Esc
  // deadline), if any are held back.
  std::optional<Clock::time_point> deadline() const;

  // True when any byte is buffered, complete key or not.
  bool hasInput() const;

  // Forgets everything buffered (Ctrl-Break drops typed-ahead keys).
  void clear();

 private:
  std::string pending_;
  Clock::time_point lastByteAt_{};
  bool afterCarriageReturn_ = false;
};

}  // namespace zev
