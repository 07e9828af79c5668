// What the keyboard hands to the dialogue: a key with a character (a code page
// 437 byte; Enter is 13, Backspace 8, Esc 27), a key without one (cursor and
// function keys, characters code page 437 lacks), Ctrl-Break, or an ending
// asked for from outside (SIGTERM and the like, with its exit status).
#pragma once

#include <cstdint>

namespace zev {

struct Key {
  enum class Kind : std::uint8_t { Char, NoChar, Break, Terminate };
  Kind kind = Kind::NoChar;
  std::uint8_t ch = 0;  // Kind::Char only
  int status = 0;       // Kind::Terminate only: the exit status

  static constexpr Key character(std::uint8_t c) { return Key{Kind::Char, c, 0}; }
  static constexpr Key noCharacter() { return Key{Kind::NoChar, 0, 0}; }
  static constexpr Key ctrlBreak() { return Key{Kind::Break, 0, 0}; }
  static constexpr Key terminate(int status) { return Key{Kind::Terminate, 0, status}; }

  friend bool operator==(const Key&, const Key&) = default;
};

inline constexpr std::uint8_t kEnter = 13;
inline constexpr std::uint8_t kBackspace = 8;
inline constexpr std::uint8_t kEsc = 27;

}  // namespace zev
