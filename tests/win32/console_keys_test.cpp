// Console key events as the program's keys: what types a character, what is a
// key without one, what is no key at all.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/win32/console_keys.hpp"
#include "tests/win32/print_key.hpp"

namespace zev {
namespace win32 {
namespace {

// Checks translateKeyEvent against a table of hand-built console events, each paired with the Key
// it must give or with nullopt when it must give none. One loop runs every row through the
// function and compares the results, so a new situation needs a new row and no new code. The
// constants here are Win32 virtual key codes, and letter keys use their capital letter as the
// code.
constexpr std::uint16_t kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12, kVkCapital = 0x14;
// kVkCancel is what Ctrl-Break sends; Ctrl-C comes as 'C' with character 3, and both must give
// ctrlBreak.
constexpr std::uint16_t kVkLeftShift = 0xA0, kVkUp = 0x26, kVkF1 = 0x70, kVkCancel = 0x03;
// Enter and Esc also have rows with character 0, so the key code alone must identify them.
// Ctrl-Backspace carries 0x7F and must still give kBackspace.
constexpr std::uint16_t kVkReturn = 0x0D, kVkEscape = 0x1B, kVkBack = 0x08, kVkTab = 0x09;
constexpr std::uint16_t kVkRightShift = 0xA1, kVkLeftControl = 0xA2, kVkRightControl = 0xA3;
constexpr std::uint16_t kVkLeftMenu = 0xA4, kVkRightMenu = 0xA5, kVkRightWindows = 0x5C;
// dwControlKeyState: Shift held, and a key of the enhanced keyboard's own
// (right Ctrl, right Alt, the cursor block).
constexpr std::uint32_t kShiftPressed = 0x0010, kEnhancedKey = 0x0100;

// Rows fill the members by position, so their order here must match the table.
struct Case {
  const char* what;
  // In the order the rows give it: pressed or released, virtual key code, UTF-16 unit, control key
  // flags.
  ConsoleKeyEvent event;
  // nullopt means the event is passed over, while Key::noCharacter() is a key press the program
  // does receive.
  std::optional<Key> key;
};

// A release gives nothing unless it is Alt's and carries a character. Alt turns x into a key
// without a character, but right Alt with left Ctrl is AltGr, so its @ stays. An emoji comes as
// two events and must count as one key: 0xD83D gives noCharacter, 0xDE00 nullopt.
TEST(ConsoleKeys, EachEventIsTheKeyATerminalWouldGive) {
  // Expected characters are code page 437 bytes, so U+00E9 becomes 130. U+266A must not become 13,
  // which would pass for Enter.
  const Case cases[] = {
      {"a letter", {true, 'A', u'a', 0}, Key::character('a')},
      {"its release", {false, 'A', u'a', 0}, std::nullopt},
      {"Shift alone", {true, kVkShift, 0, 0}, std::nullopt},
      {"left Shift alone", {true, kVkLeftShift, 0, 0}, std::nullopt},
      {"Ctrl alone", {true, kVkControl, 0, kLeftCtrlPressed}, std::nullopt},
      {"Alt alone", {true, kVkMenu, 0, kLeftAltPressed}, std::nullopt},
      {"Caps Lock", {true, kVkCapital, 0, 0}, std::nullopt},
      // The right-hand modifiers, as the console reports them (the shared
      // code with the right-hand flags) and as the left/right codes.
      {"right Shift alone", {true, kVkShift, 0, kShiftPressed}, std::nullopt},
      {"right Ctrl alone", {true, kVkControl, 0, kRightCtrlPressed | kEnhancedKey}, std::nullopt},
      {"right Alt alone", {true, kVkMenu, 0, kRightAltPressed | kEnhancedKey}, std::nullopt},
      {"AltGr alone: the left Ctrl it sends first",
       {true, kVkControl, 0, kLeftCtrlPressed | kRightAltPressed}, std::nullopt},
      {"AltGr alone: its right Alt",
       {true, kVkMenu, 0, kRightAltPressed | kLeftCtrlPressed | kEnhancedKey}, std::nullopt},
      {"right Windows key alone", {true, kVkRightWindows, 0, kEnhancedKey}, std::nullopt},
      {"right Shift by its own code", {true, kVkRightShift, 0, kShiftPressed}, std::nullopt},
      {"left Ctrl by its own code", {true, kVkLeftControl, 0, kLeftCtrlPressed}, std::nullopt},
      {"right Ctrl by its own code",
       {true, kVkRightControl, 0, kRightCtrlPressed | kEnhancedKey}, std::nullopt},
      {"left Alt by its own code", {true, kVkLeftMenu, 0, kLeftAltPressed}, std::nullopt},
      {"right Alt by its own code",
       {true, kVkRightMenu, 0, kRightAltPressed | kEnhancedKey}, std::nullopt},
      {"right Ctrl held with a letter", {true, 'A', 1, kRightCtrlPressed}, Key::character(1)},
      {"cursor up", {true, kVkUp, 0, 0}, Key::noCharacter()},
      {"F1", {true, kVkF1, 0, 0}, Key::noCharacter()},
      {"Enter", {true, kVkReturn, u'\r', 0}, Key::character(kEnter)},
      {"Enter without its character (Wine)", {true, kVkReturn, 0, 0}, Key::character(kEnter)},
      {"Esc", {true, kVkEscape, 0x1B, 0}, Key::character(kEsc)},
      {"Esc without its character (Wine)", {true, kVkEscape, 0, 0}, Key::character(kEsc)},
      {"Backspace", {true, kVkBack, u'\b', 0}, Key::character(kBackspace)},
      {"Ctrl-Backspace", {true, kVkBack, 0x7F, kLeftCtrlPressed}, Key::character(kBackspace)},
      {"Tab", {true, kVkTab, u'\t', 0}, Key::character('\t')},
      {"Ctrl-C", {true, 'C', 3, kLeftCtrlPressed}, Key::ctrlBreak()},
      {"Ctrl-Break", {true, kVkCancel, 3, kRightCtrlPressed}, Key::ctrlBreak()},
      {"Ctrl-Z types nothing", {true, 'Z', 26, kLeftCtrlPressed}, Key::noCharacter()},
      {"Ctrl-A", {true, 'A', 1, kLeftCtrlPressed}, Key::character(1)},
      {"é is code page 437 byte 130", {true, 0, u'\u00e9', 0}, Key::character(130)},
      {"½ is byte 171", {true, 0, u'\u00bd', 0}, Key::character(171)},
      {"the euro sign is not in the code page", {true, 0, u'\u20ac', 0}, Key::noCharacter()},
      {"the picture of 13 is no Enter", {true, 0, u'\u266a', 0}, Key::noCharacter()},
      {"the first half of an emoji", {true, 0, 0xD83D, 0}, Key::noCharacter()},
      {"its second half", {true, 0, 0xDE00, 0}, std::nullopt},
      {"Alt-x", {true, 'X', u'x', kLeftAltPressed}, Key::noCharacter()},
      {"Alt-Enter", {true, kVkReturn, u'\r', kLeftAltPressed}, Key::noCharacter()},
      {"AltGr-Q typing @", {true, 'Q', u'@', kRightAltPressed | kLeftCtrlPressed},
       Key::character('@')},
      {"Alt and 130 on the keypad, at Alt's release", {false, kVkMenu, u'\u00e9', 0},
       Key::character(130)},
      {"a plain release of Alt", {false, kVkMenu, 0, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    // All rows share one EXPECT line, so this text is what tells which row failed.
    SCOPED_TRACE(c.what);
    // An empty optional equals only another empty one, so a dropped event cannot pass for
    // noCharacter. EXPECT lets the remaining rows run after a mismatch.
    EXPECT_EQ(translateKeyEvent(c.event), c.key);
  }
}

}  // namespace
}  // namespace win32
}  // namespace zev
