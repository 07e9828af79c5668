#include "platform/unix/terminfo.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The place of each capability in a compiled entry: the order of the
// standard capability lists, the same in every entry.
constexpr int kGenericType = 6;      // boolean gn
constexpr int kHardCopy = 7;         // boolean hc
constexpr int kBackColorErase = 28;  // boolean bce
constexpr int kMaxColors = 13;       // number colors
struct StringCap {
  int index;
  std::string TerminfoEntry::*field;
};
constexpr StringCap kStrings[] = {
    {3, &TerminfoEntry::csr},   {5, &TerminfoEntry::clear}, {6, &TerminfoEntry::el},
    {7, &TerminfoEntry::ed},    {8, &TerminfoEntry::hpa},   {10, &TerminfoEntry::cup},
    {11, &TerminfoEntry::cud},  {26, &TerminfoEntry::blink}, {27, &TerminfoEntry::bold},
    {37, &TerminfoEntry::ech},  {106, &TerminfoEntry::dl},  {121, &TerminfoEntry::rep},
};

constexpr int kLegacyMagic = 0432;  // numbers of 16 bits
constexpr int kWideMagic = 01036;   // numbers of 32 bits
// No entry the terminfo compiler writes is larger (32 KiB in the format of
// 32-bit numbers, 4 KiB in the other); a larger file is no entry.
constexpr std::size_t kLargestEntry = 32768;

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

std::optional<TerminfoEntry> parseTerminfo(std::string_view bytes, bool* noScreen) {
  // The header: six little-endian 16-bit numbers, the magic number, then
  // the sizes of the names, the booleans, the numbers, the string offsets
  // and the string table.
  if (bytes.size() < 12 || bytes.size() > kLargestEntry) return std::nullopt;
  const int magic = le16(bytes, 0);
  if (magic != kLegacyMagic && magic != kWideMagic) return std::nullopt;
  const int namesSize = le16(bytes, 2), booleans = le16(bytes, 4), numbers = le16(bytes, 6),
            strings = le16(bytes, 8), tableSize = le16(bytes, 10);
  if (namesSize < 0 || booleans < 0 || numbers < 0 || strings < 0 || tableSize < 0)
    return std::nullopt;
  const std::size_t numberSize = magic == kWideMagic ? 4 : 2;
  std::size_t at = 12 + static_cast<std::size_t>(namesSize);
  const std::size_t booleansAt = at;
  at += static_cast<std::size_t>(booleans);
  at += at % 2;  // the numbers begin on an even byte
  const std::size_t numbersAt = at;
  at += static_cast<std::size_t>(numbers) * numberSize;
  const std::size_t offsetsAt = at;
  at += static_cast<std::size_t>(strings) * 2;
  const std::size_t tableAt = at;
  at += static_cast<std::size_t>(tableSize);
  // Extended capabilities may follow; none of ours is among them.
  if (at > bytes.size()) return std::nullopt;

  const auto flag = [&](int index) {
    return index < booleans && bytes[booleansAt + static_cast<std::size_t>(index)] == 1;
  };
  if (noScreen != nullptr) *noScreen = flag(kGenericType) || flag(kHardCopy);
  TerminfoEntry entry;
  entry.bce = flag(kBackColorErase);
  if (kMaxColors < numbers) {
    const std::size_t from = numbersAt + static_cast<std::size_t>(kMaxColors) * numberSize;
    const std::int32_t colours = numberSize == 4 ? le32(bytes, from) : le16(bytes, from);
    // Negative: absent (-1) or cancelled (-2).
    entry.colours = colours >= 0 ? static_cast<int>(colours) : -1;
  }
  const std::string_view table = bytes.substr(tableAt, static_cast<std::size_t>(tableSize));
  for (const StringCap& cap : kStrings) {
    if (cap.index >= strings) continue;
    // Negative: absent (-1) or cancelled (-2); a string must end inside the
    // table, or it is taken for absent.
    const int offset = le16(bytes, offsetsAt + static_cast<std::size_t>(cap.index) * 2);
    if (offset < 0 || static_cast<std::size_t>(offset) >= table.size()) continue;
    const std::size_t end = table.find('\0', static_cast<std::size_t>(offset));
    if (end == std::string_view::npos) continue;
    entry.*cap.field = std::string(table.substr(static_cast<std::size_t>(offset),
                                                end - static_cast<std::size_t>(offset)));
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
