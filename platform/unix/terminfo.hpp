// The terminal's terminfo entry, read through the system's terminfo library
// for look-ups only: the writer never lets the library draw.
#pragma once

#include <optional>
#include <string>

#include "platform/terminal_caps.hpp"

namespace zev {

// The entry of `term`; nothing when there is none, or when the program was
// built without the library (the built-in table then decides).
std::optional<TerminfoEntry> readTerminfo(const std::string& term);

}  // namespace zev
