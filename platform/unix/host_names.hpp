// DOS names are code page 437 bytes; Unix file names are bytes in the
// locale's character set. This converts between the two where a DOS name
// meets the file system. ASCII is the same in both and passes through
// untouched (almost every name is ASCII, so that path costs one test per
// byte); a character the other side cannot spell makes the whole name
// unspellable: no file is created under it and no entry matches it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_names.hpp"

namespace zev::dos::host {

class HostNames {
 public:
  // The character set of the locale the environment names for LC_CTYPE
  // (LC_ALL, else LC_CTYPE, else LANG; "C" when none is set).
  static HostNames forEnvironment(const Environment& environment);
  // The character set named as nl_langinfo(CODESET) names it ("UTF-8",
  // "ISO-8859-1", "ANSI_X3.4-1968" ...).
  static HostNames forCodeset(std::string_view codeset);

  // DOS bytes to the host's spelling; false when the host cannot spell them.
  bool toHost(std::string_view dos, std::string& host) const;
  // A host name as DOS bytes; false when code page 437 cannot spell it.
  bool toDos(std::string_view host, std::string& dos) const;

  static bool isAscii(std::string_view name) {
    for (const char c : name)
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
  }

 private:
  // The host spelling of each code page 437 byte from 128 up (empty: none).
  std::array<std::string, 128> spelling_;
  // The bytes whose spelling starts with a given lead byte, per lead byte.
  std::array<std::vector<std::uint8_t>, 128> byLead_;
};

}  // namespace zev::dos::host
