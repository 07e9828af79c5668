// DOS names taken apart, without touching any file system: separators, the
// drive letter, the names DOS cannot hold, the 79 characters a search looks
// at, and the choice among directory entries that differ only in case. Each
// system's file code resolves the parts against its own directories.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.hpp"

namespace zev::dos {

// A search looks at this many characters of the name, the rest is dropped.
inline constexpr std::size_t kSearchNameLimit = 79;

constexpr bool isSeparator(char c) { return c == '\\' || c == '/'; }
constexpr bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A DOS name split at its separators. A run of separators counts as one, so
// "C:\ARJ\" + "\ARJ.EXE" names ARJ.EXE in C:\ARJ. The views point into the
// name that was parsed.
struct DosName {
  char drive = 0;         // the letter in capitals, 0 when the name has none
  bool rooted = false;    // a separator right after the drive (or at the start)
  std::vector<std::string_view> components;
  bool endsWithSeparator = false;
};

// kPathNotFound for a name no file system can hold (a NUL byte in it).
DosError parseDosName(std::string_view name, DosName& parsed);

// The part of a name a search looks at.
constexpr std::string_view searchedPart(std::string_view name) {
  return name.size() > kSearchNameLimit ? name.substr(0, kSearchNameLimit) : name;
}

// A last component DOS could hold as a file name: not empty, no leading dot,
// no wildcard.
bool isFileComponent(std::string_view component);

// Hidden from every search: a name starting with ".", "." and ".." included.
constexpr bool isHiddenName(std::string_view name) { return !name.empty() && name.front() == '.'; }

// Picks the entry a DOS name component stands for among the entries of a
// directory that match it without regard to case: the exact spelling when
// there is one, otherwise the first in byte order, so that the choice never
// depends on the order the directory lists its entries in.
class CaseInsensitiveChoice {
 public:
  explicit CaseInsensitiveChoice(std::string_view wanted) : wanted_(wanted) {}
  // Offers an entry under its DOS spelling, with the host's own spelling of
  // it (kept for the caller, and the tie-break where two host names have one
  // DOS spelling). Returns true once the exact spelling was offered.
  bool offer(std::string_view entry, std::string_view hostSpelling);
  bool offer(std::string_view entry) { return offer(entry, entry); }
  bool found() const { return found_; }
  bool exact() const { return exact_; }
  const std::string& name() const { return name_; }
  const std::string& hostName() const { return host_; }

 private:
  std::string_view wanted_;
  std::string name_;
  std::string host_;
  bool found_ = false;
  bool exact_ = false;
};

// Looks up an environment variable (ZEV_DRIVE_C and the like).
using Environment = std::function<std::optional<std::string>(const std::string& name)>;
Environment processEnvironment();

}  // namespace zev::dos
