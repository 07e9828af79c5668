// DOS names are code page 437 bytes; Unix file names are bytes in the
// locale's character set. This converts between the two where a DOS name
// meets the file system. ASCII is the same in both and passes through
// untouched (almost every name is ASCII, so that path costs one test per
// byte); a character the other side cannot spell makes the whole name
// unspellable: no file is created under it and no entry matches it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_names.hpp"
#include "platform/unix/charset.hpp"

namespace zev::dos::host {

class HostNames {
 public:
  // Plain ASCII, as in the C locale.
  HostNames() = default;
  // The character set the screen and the keys take too (localeCharset).
  static HostNames forEnvironment(const Environment& environment);
  static HostNames forCharset(const LocaleCharset& charset);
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
  // For a set other than UTF-8 and ASCII, built once through iconv and
  // shared by the copies of a file system.
  struct Table {
    // The host spelling of each code page 437 byte from 128 up (empty: none).
    std::array<std::string, 128> spelling;
    // The bytes whose spelling starts with a given lead byte, per lead byte.
    std::array<std::vector<std::uint8_t>, 128> byLead;
  };

  bool utf8_ = false;
  std::shared_ptr<const Table> table_;  // null: UTF-8 or plain ASCII
};

}  // namespace zev::dos::host
