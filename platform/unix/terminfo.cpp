#include "platform/unix/terminfo.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>

#if ZEV_HAVE_TERMINFO
#include <term.h>
// term.h defines every capability as a macro over cur_term (columns, lines,
// bell ...): none of those names may leak further.
#undef columns
#undef lines
#endif

namespace zev {

// --- the compiled entry ---

namespace {

// The two booleans that make an entry one of a terminal without a screen.
constexpr int kGenericType = 6;  // gn
constexpr int kHardCopy = 7;     // hc

constexpr int kLegacyMagic = 0432;  // numbers of 16 bits
constexpr int kWideMagic = 01036;   // numbers of 32 bits
// The most a file is read: the larger format's limit, and one byte more to
// tell a file past it.
constexpr std::size_t kLargestEntry = kTerminfoWideLimit;

int le16(std::string_view bytes, std::size_t at) {
  const auto v = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                            static_cast<unsigned char>(bytes[at + 1]) << 8);
  return static_cast<std::int16_t>(v);
}

std::int32_t le32(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i)
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return static_cast<std::int32_t>(v);
}

}  // namespace

std::optional<TerminfoEntry> parseTerminfo(std::string_view bytes) {
  return parseTerminfo(bytes, nullptr);
}

namespace {

// Where the parts of an entry lie in its bytes, from its header: six
// little-endian 16-bit numbers, the magic number, then the sizes of the
// names, the booleans, the numbers, the string offsets and the string
// table.
struct Layout {
  int booleans = 0, numbers = 0, strings = 0;
  std::size_t numberSize = 2, booleansAt = 0, numbersAt = 0, offsetsAt = 0, tableAt = 0,
              tableSize = 0;
};

std::optional<Layout> layoutOf(std::string_view bytes) {
  if (bytes.size() < 12) return std::nullopt;
  const int magic = le16(bytes, 0);
  if (magic != kLegacyMagic && magic != kWideMagic) return std::nullopt;
  if (bytes.size() > (magic == kWideMagic ? kTerminfoWideLimit : kTerminfoLegacyLimit))
    return std::nullopt;
  Layout l;
  const int namesSize = le16(bytes, 2), tableSize = le16(bytes, 10);
  l.booleans = le16(bytes, 4);
  l.numbers = le16(bytes, 6);
  l.strings = le16(bytes, 8);
  if (namesSize < 0 || tableSize < 0 || l.booleans < 0 || l.booleans > kTerminfoBooleans ||
      l.numbers < 0 || l.numbers > kTerminfoNumbers || l.strings < 0 || l.strings > kTerminfoStrings)
    return std::nullopt;
  l.numberSize = magic == kWideMagic ? 4 : 2;
  l.booleansAt = 12 + static_cast<std::size_t>(namesSize);
  std::size_t at = l.booleansAt + static_cast<std::size_t>(l.booleans);
  at += at % 2;  // the numbers begin on an even byte
  l.numbersAt = at;
  l.offsetsAt = l.numbersAt + static_cast<std::size_t>(l.numbers) * l.numberSize;
  l.tableAt = l.offsetsAt + static_cast<std::size_t>(l.strings) * 2;
  l.tableSize = static_cast<std::size_t>(tableSize);
  // Extended capabilities may follow; none of ours is among them.
  if (l.tableAt + l.tableSize > bytes.size()) return std::nullopt;
  return l;
}

bool flagAt(std::string_view bytes, const Layout& l, int index) {
  return index < l.booleans && bytes[l.booleansAt + static_cast<std::size_t>(index)] == 1;
}

// Negative numbers are absent (-1) or cancelled (-2): both -1 here.
int numberAt(std::string_view bytes, const Layout& l, int index) {
  if (index >= l.numbers) return -1;
  const std::size_t from = l.numbersAt + static_cast<std::size_t>(index) * l.numberSize;
  const std::int32_t n = l.numberSize == 4 ? le32(bytes, from) : le16(bytes, from);
  return n >= 0 ? static_cast<int>(n) : -1;
}

// Negative offsets are absent (-1) or cancelled (-2); a string must end
// inside the table, or it is taken for absent.
std::string stringAt(std::string_view bytes, const Layout& l, int index) {
  if (index >= l.strings) return {};
  const int offset = le16(bytes, l.offsetsAt + static_cast<std::size_t>(index) * 2);
  const std::string_view table = bytes.substr(l.tableAt, l.tableSize);
  if (offset < 0 || static_cast<std::size_t>(offset) >= table.size()) return {};
  const std::size_t from = static_cast<std::size_t>(offset);
  const std::size_t end = table.find('\0', from);
  if (end == std::string_view::npos) return {};
  return std::string(table.substr(from, end - from));
}

}  // namespace

std::optional<TerminfoEntry> parseTerminfo(std::string_view bytes, bool* noScreen) {
  const std::optional<Layout> layout = layoutOf(bytes);
  if (!layout) return std::nullopt;
  if (noScreen != nullptr)
    *noScreen = flagAt(bytes, *layout, kGenericType) || flagAt(bytes, *layout, kHardCopy);
  TerminfoEntry entry;
  for (const TerminfoCapability& cap : kTerminfoCapabilities) {
    if (cap.flag != nullptr) entry.*cap.flag = flagAt(bytes, *layout, cap.index);
    if (cap.number != nullptr) entry.*cap.number = numberAt(bytes, *layout, cap.index);
    if (cap.text != nullptr) entry.*cap.text = stringAt(bytes, *layout, cap.index);
  }
  return entry;
}

// --- where the entries are ---

std::vector<std::string> terminfoFolders(const dos::Environment& environment, bool trusted) {
  // The system's folders: Debian's list (which holds every other's), and
  // the older places of some systems.
  static constexpr const char* kSystem[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
                                            "/usr/lib/terminfo", "/usr/share/lib/terminfo"};
  std::vector<std::string> folders;
  const auto variable = [&](const char* name) {
    const std::optional<std::string> value = environment ? environment(name) : std::nullopt;
    return value.value_or(std::string());
  };
  if (trusted) {
    if (const std::string own = variable("TERMINFO"); !own.empty()) folders.push_back(own);
    if (const std::string home = variable("HOME"); !home.empty()) folders.push_back(home + "/.terminfo");
    const std::string list = variable("TERMINFO_DIRS");
    for (std::size_t from = 0; !list.empty() && from <= list.size();) {
      const std::size_t to = std::min(list.find(':', from), list.size());
      folders.push_back(to > from ? list.substr(from, to - from) : "/usr/share/terminfo");
      from = to + 1;
    }
  }
  for (const char* folder : kSystem) folders.emplace_back(folder);
  return folders;
}

namespace {

// The whole of a small regular file; nothing when it is not one (a FIFO
// is not waited for: the open does not block).
std::optional<std::string> readSmallFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> contents;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // Room for one byte more than an entry may have, so that a larger file
    // is told by what was read, whatever its size said before.
    const std::unique_ptr<char[]> buffer(new char[kLargestEntry + 1]);
    std::size_t got = 0;
    while (got <= kLargestEntry) {
      const ssize_t n = ::read(fd, buffer.get() + got, kLargestEntry + 1 - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) got = kLargestEntry + 1;  // unreadable: no entry
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got <= kLargestEntry) contents.emplace(buffer.get(), got);
  }
  ::close(fd);
  return contents;
}

// A name that can only name an entry in the folder searched: no path.
bool acceptableName(const std::string& term) {
  return !term.empty() && term.size() <= 255 && term != "." && term != ".." &&
         term.find('/') == std::string::npos;
}

}  // namespace

std::optional<TerminfoEntry> readTerminfo(const std::string& term,
                                          const dos::Environment& environment, bool trusted) {
  if (!acceptableName(term)) return std::nullopt;
  // An entry lies under its name's first character, or (macOS) under the
  // character's two hexadecimal digits. A file that is no entry is passed
  // over for the next folder, as the terminfo library does.
  static constexpr char kHex[] = "0123456789abcdef";
  const auto first = static_cast<unsigned char>(term[0]);
  const std::string letter(1, term[0]);
  const std::string hex{kHex[first >> 4], kHex[first & 0x0F]};
  for (const std::string& folder : terminfoFolders(environment, trusted)) {
    for (const std::string* sub : {&letter, &hex}) {
      const std::optional<std::string> bytes = readSmallFile(folder + "/" + *sub + "/" + term);
      if (!bytes) continue;
      bool noScreen = false;
      if (std::optional<TerminfoEntry> entry = parseTerminfo(*bytes, &noScreen))
        return noScreen ? std::nullopt : entry;
    }
  }
  return std::nullopt;
}

// --- the program's own look-up ---

#if ZEV_TERMINFO_FILES

std::optional<TerminfoEntry> readTerminfo(const std::string& term) {
  // A program running with rights other than its user's takes no folder
  // from the environment, as the terminfo library does.
  const bool trusted = ::getuid() == ::geteuid() && ::getgid() == ::getegid();
  return readTerminfo(term, dos::processEnvironment(), trusted);
}

#elif ZEV_HAVE_TERMINFO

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
  for (const TerminfoCapability& cap : kTerminfoCapabilities) {
    if (cap.flag != nullptr) entry.*cap.flag = ::tigetflag(cap.name) > 0;
    // Absent is -1, cancelled -2, "not a number capability" -2 too.
    if (cap.number != nullptr) entry.*cap.number = std::max(::tigetnum(cap.name), -1);
    if (cap.text != nullptr) entry.*cap.text = stringOf(cap.name);
  }
  ::del_curterm(cur_term);
  ::set_curterm(before);
  return entry;
}

#else

std::optional<TerminfoEntry> readTerminfo(const std::string&) { return std::nullopt; }

#endif

}  // namespace zev
