#include "platform/unix/terminfo.hpp"

#if ZEV_HAVE_TERMINFO
#include <term.h>
// term.h defines every capability as a macro over cur_term (columns, lines,
// bell ...): none of those names may leak further.
#undef columns
#undef lines
#endif

namespace zev {

#if ZEV_HAVE_TERMINFO

namespace {

std::string stringOf(const char* name) {
  const char* value = ::tigetstr(name);
  // Absent is nullptr, "not a string capability" is (char*)-1.
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

}  // namespace

std::optional<TerminfoEntry> readTerminfo(const std::string& term) {
  if (term.empty()) return std::nullopt;
  // setupterm replaces the library's current terminal; ours is released
  // again at once, and the one before (none, in these programs) put back.
  TERMINAL* const before = cur_term;
  int error = 0;
  if (::setupterm(term.c_str(), -1, &error) != 0 || error != 1) {
    if (cur_term != before && cur_term != nullptr) ::del_curterm(cur_term);
    ::set_curterm(before);
    return std::nullopt;
  }
  TerminfoEntry entry;
  entry.bce = ::tigetflag("bce") > 0;
  entry.colours = ::tigetnum("colors");
  if (entry.colours < 0) entry.colours = -1;
  entry.cup = stringOf("cup");
  entry.el = stringOf("el");
  entry.ed = stringOf("ed");
  entry.ech = stringOf("ech");
  entry.rep = stringOf("rep");
  entry.csr = stringOf("csr");
  entry.dl = stringOf("dl");
  entry.hpa = stringOf("hpa");
  entry.cud = stringOf("cud1");
  entry.blink = stringOf("blink");
  entry.bold = stringOf("bold");
  entry.clear = stringOf("clear");
  ::del_curterm(cur_term);
  ::set_curterm(before);
  return entry;
}

#else

std::optional<TerminfoEntry> readTerminfo(const std::string&) { return std::nullopt; }

#endif

}  // namespace zev
