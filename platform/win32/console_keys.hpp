// Turns the key events of the Windows console input into the program's keys.
// Pure: the fields of a KEY_EVENT_RECORD in, keys out, so a table tests it
// without a console. The device feeds it one record at a time.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/key.hpp"

namespace zev::win32 {

// What the translation needs of a KEY_EVENT_RECORD.
struct ConsoleKeyEvent {
  bool keyDown = true;
  std::uint16_t virtualKey = 0;
  char16_t character = 0;     // uChar.UnicodeChar
  std::uint32_t controls = 0;  // dwControlKeyState
};

// The dwControlKeyState bits it looks at, as <wincon.h> defines them.
inline constexpr std::uint32_t kRightAltPressed = 0x0001;
inline constexpr std::uint32_t kLeftAltPressed = 0x0002;
inline constexpr std::uint32_t kRightCtrlPressed = 0x0004;
inline constexpr std::uint32_t kLeftCtrlPressed = 0x0008;

// The key one event stands for, if any. A modifier, a lock key or a key
// release is none; so is the second half of a character that needs two
// UTF-16 units (its first half already was the key). Cursor and function
// keys, Alt with a key, Ctrl-Z and characters that code page 437 lacks are
// keys without a character; Ctrl-C and Ctrl-Break are Ctrl-Break.
std::optional<Key> translateKeyEvent(const ConsoleKeyEvent& event);

}  // namespace zev::win32
