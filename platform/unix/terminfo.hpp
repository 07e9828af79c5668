// The terminal's terminfo entry, for look-ups only: the writer never lets a
// library draw. Where the system keeps its compiled entries as files in
// folders (Linux, macOS, illumos) they are read here directly, so that no
// library is loaded at start for a dozen capabilities; where it keeps them
// in a database file of its own (the BSDs), the system's terminfo library
// reads them.
#pragma once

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

// The capabilities in the bytes of one compiled entry, in either of its
// two formats (16-bit or 32-bit numbers); nothing when the bytes are no
// whole entry. Anything the bytes say is checked against their size.
std::optional<TerminfoEntry> parseTerminfo(std::string_view bytes);
// The same, telling whether the entry is one of a generic or hardcopy
// terminal.
std::optional<TerminfoEntry> parseTerminfo(std::string_view bytes, bool* noScreen);

}  // namespace zev
