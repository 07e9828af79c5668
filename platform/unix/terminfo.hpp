// The terminal's terminfo entry, for look-ups only: the writer never lets a
// library draw. Where the system keeps its compiled entries as files in
// folders (Linux, macOS, illumos) they are read here directly, so that no
// library is loaded at start for a dozen capabilities; where it keeps them
// in a database file of its own (the BSDs), the system's terminfo library
// reads them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_names.hpp"
#include "platform/terminal_caps.hpp"

namespace zev {

// The entry of `term`; nothing when there is none, when it is one of a
// generic or hardcopy terminal (gn, hc: as for the terminfo library, no
// screen to draw on), or when the program was built without terminfo (the
// built-in table then decides).
std::optional<TerminfoEntry> readTerminfo(const std::string& term);

// The same, searching the folders the environment names. An environment
// that is not to be trusted (a program running with other rights than its
// user's) names none: only the system's folders count then.
std::optional<TerminfoEntry> readTerminfo(const std::string& term,
                                          const dos::Environment& environment, bool trusted);

// The folders searched for compiled entries, in the terminfo library's
// order: TERMINFO, ~/.terminfo, each of TERMINFO_DIRS (an empty one is the
// system's folder), then the system's folders.
std::vector<std::string> terminfoFolders(const dos::Environment& environment, bool trusted);

// Each capability the programs look up, in the one table both readers use:
// its terminfo name (for the library), its place in a compiled entry (the
// order of the standard lists, the same in every entry) and the field it
// fills. Exactly one of the three fields is set.
struct TerminfoCapability {
  const char* name;
  int index;
  bool TerminfoEntry::*flag = nullptr;
  int TerminfoEntry::*number = nullptr;
  std::string TerminfoEntry::*text = nullptr;
};
inline constexpr TerminfoCapability kTerminfoCapabilities[] = {
    {"bce", 28, &TerminfoEntry::bce},
    {"colors", 13, nullptr, &TerminfoEntry::colours},
    {"csr", 3, nullptr, nullptr, &TerminfoEntry::csr},
    {"clear", 5, nullptr, nullptr, &TerminfoEntry::clear},
    {"el", 6, nullptr, nullptr, &TerminfoEntry::el},
    {"ed", 7, nullptr, nullptr, &TerminfoEntry::ed},
    {"hpa", 8, nullptr, nullptr, &TerminfoEntry::hpa},
    {"cup", 10, nullptr, nullptr, &TerminfoEntry::cup},
    {"cud1", 11, nullptr, nullptr, &TerminfoEntry::cud},
    {"blink", 26, nullptr, nullptr, &TerminfoEntry::blink},
    {"bold", 27, nullptr, nullptr, &TerminfoEntry::bold},
    {"ech", 37, nullptr, nullptr, &TerminfoEntry::ech},
    {"dl", 106, nullptr, nullptr, &TerminfoEntry::dl},
    {"rep", 121, nullptr, nullptr, &TerminfoEntry::rep},
};

// What the terminfo library refuses, refused here too: an entry larger than
// the compiler writes in its format (4 KiB with 16-bit numbers, 32 KiB with
// 32-bit ones), and more booleans, numbers or strings than the standard
// lists hold (44, 39 and 414 in ncurses 6).
inline constexpr std::size_t kTerminfoLegacyLimit = 4096;
inline constexpr std::size_t kTerminfoWideLimit = 32768;
inline constexpr int kTerminfoBooleans = 44;
inline constexpr int kTerminfoNumbers = 39;
inline constexpr int kTerminfoStrings = 414;

// The capabilities in the bytes of one compiled entry, in either of its
// two formats (16-bit or 32-bit numbers); nothing when the bytes are no
// whole entry. Anything the bytes say is checked against their size.
std::optional<TerminfoEntry> parseTerminfo(std::string_view bytes);
// The same, telling whether the entry is one of a generic or hardcopy
// terminal.
std::optional<TerminfoEntry> parseTerminfo(std::string_view bytes, bool* noScreen);

}  // namespace zev
