#include "platform/win32/console_keys.hpp"

#include "platform/cp437.hpp"

namespace zev::win32 {

namespace {

// Virtual-key codes, as <winuser.h> numbers them.
constexpr std::uint16_t kVkCancel = 0x03;  // Ctrl-Break
constexpr std::uint16_t kVkBack = 0x08;
constexpr std::uint16_t kVkReturn = 0x0D;
constexpr std::uint16_t kVkShift = 0x10;
constexpr std::uint16_t kVkControl = 0x11;
constexpr std::uint16_t kVkMenu = 0x12;  // Alt
constexpr std::uint16_t kVkCapital = 0x14;
constexpr std::uint16_t kVkEscape = 0x1B;
constexpr std::uint16_t kVkLeftWindows = 0x5B;
constexpr std::uint16_t kVkRightWindows = 0x5C;
constexpr std::uint16_t kVkNumLock = 0x90;
constexpr std::uint16_t kVkScroll = 0x91;
constexpr std::uint16_t kVkLeftShift = 0xA0;  // to 0xA5, right Alt
constexpr std::uint16_t kVkRightMenu = 0xA5;

constexpr char16_t kCtrlC = 3;
constexpr char16_t kCtrlZ = 26;
constexpr char16_t kDelete = 127;

// Keys that only change what other keys type: pressed alone, DOS's keyboard
// buffer gets nothing either.
bool isModifier(std::uint16_t vk) {
  return vk == kVkShift || vk == kVkControl || vk == kVkMenu || vk == kVkCapital ||
         vk == kVkLeftWindows || vk == kVkRightWindows || vk == kVkNumLock || vk == kVkScroll ||
         (vk >= kVkLeftShift && vk <= kVkRightMenu);
}

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

Key characterKey(char16_t c) {
  if (c < 0x80) {
    switch (c) {
      case 0: return Key::noCharacter();
      case kCtrlC: return Key::ctrlBreak();
      case kCtrlZ: return Key::noCharacter();  // no suspend on Windows: it types nothing
      case kDelete: return Key::character(kBackspace);
      default: return Key::character(static_cast<std::uint8_t>(c));
    }
  }
  // A character that needs two units is none code page 437 holds; the
  // pictures of the control bytes type nothing, as on a terminal.
  if (isHighSurrogate(c)) return Key::noCharacter();
  const std::optional<std::uint8_t> cell = cp437::fromUnicode(c);
  if (cell && *cell >= 32 && *cell != 127) return Key::character(*cell);
  return Key::noCharacter();
}

}  // namespace

std::optional<Key> translateKeyEvent(const ConsoleKeyEvent& event) {
  // A character typed as Alt and digits on the numeric keypad arrives with
  // the release of Alt.
  if (!event.keyDown) {
    if (event.virtualKey == kVkMenu && event.character != 0) return characterKey(event.character);
    return std::nullopt;
  }
  if (event.virtualKey == kVkCancel) return Key::ctrlBreak();
  if (isLowSurrogate(event.character)) return std::nullopt;
  if (isModifier(event.virtualKey)) return std::nullopt;

  const bool alt = (event.controls & (kLeftAltPressed | kRightAltPressed)) != 0;
  const bool ctrl = (event.controls & (kLeftCtrlPressed | kRightCtrlPressed)) != 0;
  // Alt with a key is a key without a character, as ESC and a byte are on a
  // terminal; AltGr (reported as right Alt with left Ctrl) types characters.
  if (alt && !ctrl) return Key::noCharacter();
  // Some consoles (Wine's among them) report these three without their
  // character.
  switch (event.virtualKey) {
    case kVkEscape: return Key::character(kEsc);
    case kVkReturn: return Key::character(kEnter);
    case kVkBack: return Key::character(kBackspace);
    default: break;
  }
  return characterKey(event.character);
}

}  // namespace zev::win32
