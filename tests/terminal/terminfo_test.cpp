// The terminfo reader: compiled entries made by hand in both formats, bytes
// that are no entry, the folders searched and the names refused; and, where
// the terminfo library is there to ask, every entry of the system read as
// the library reads it.
#include "platform/unix/terminfo.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.hpp"

#if ZEV_TEST_TINFO
#include <term.h>
#undef columns
#undef lines
#endif

namespace zev {
namespace {

// A compiled entry, laid out as the terminfo compiler lays it out.
struct Entry {
  bool wide = false;  // numbers of 32 bits
  std::string names = "zev-test|a terminal made by hand";
  std::vector<char> booleans;
  std::vector<std::int32_t> numbers;  // -1 absent, -2 cancelled
  std::vector<std::optional<std::string>> strings;
  std::set<std::size_t> cancelled;  // string indices cancelled

  static void put16(std::string& out, int v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
  }

  std::string bytes() const {
    std::string table;
    std::vector<int> offsets;
    for (std::size_t i = 0; i < strings.size(); ++i) {
      if (cancelled.count(i) != 0) {
        offsets.push_back(-2);
      } else if (!strings[i]) {
        offsets.push_back(-1);
      } else {
        offsets.push_back(static_cast<int>(table.size()));
        table += *strings[i];
        table.push_back('\0');
      }
    }
    std::string out;
    put16(out, wide ? 01036 : 0432);
    put16(out, static_cast<int>(names.size() + 1));
    put16(out, static_cast<int>(booleans.size()));
    put16(out, static_cast<int>(numbers.size()));
    put16(out, static_cast<int>(strings.size()));
    put16(out, static_cast<int>(table.size()));
    out += names;
    out.push_back('\0');
    out.append(booleans.begin(), booleans.end());
    if (out.size() % 2 != 0) out.push_back('\0');
    for (const std::int32_t n : numbers) {
      put16(out, n & 0xFFFF);
      if (wide) put16(out, (n >> 16) & 0xFFFF);
    }
    for (const int offset : offsets) put16(out, offset);
    return out + table;
  }
};

// An entry with what our programs look up: bce, eight colours and the
// strings at their places.
Entry typicalEntry() {
  Entry e;
  e.booleans.assign(29, 0);
  e.booleans[28] = 1;  // bce
  e.numbers.assign(14, -1);
  e.numbers[13] = 8;  // colors
  e.strings.assign(122, std::nullopt);
  e.strings[3] = "\x1b[%i%p1%d;%p2%dr";  // csr
  e.strings[5] = "\x1b[H\x1b[J";         // clear
  e.strings[6] = "\x1b[K";               // el
  e.strings[7] = "\x1b[J";               // ed
  e.strings[8] = "\x1b[%i%p1%dG";        // hpa
  e.strings[10] = "\x1b[%i%p1%d;%p2%dH";  // cup
  e.strings[11] = "\n";                   // cud1
  e.strings[26] = "\x1b[5m";              // blink
  e.strings[27] = "\x1b[1m";              // bold
  e.strings[37] = "\x1b[%p1%dX";          // ech
  e.strings[106] = "\x1b[%p1%dM";         // dl
  e.strings[121] = "%p1%c\x1b[%p2%{1}%-%db";  // rep
  return e;
}

TEST(Terminfo, AnEntryMadeByHandGivesItsCapabilities) {
  struct Case {
    const char* what;
    Entry entry;
    bool bce;
    int colours;
    std::string cup, rep, dl;
  };
  Entry wide = typicalEntry();
  wide.wide = true;
  wide.numbers[13] = 0x1000000;
  Entry oddNames = typicalEntry();
  oddNames.names = "zev|odd";  // 8 bytes with its NUL, 29 booleans: a pad byte
  Entry evenNames = typicalEntry();
  evenNames.names = "zev|even";  // 9 bytes: no pad
  Entry absent = typicalEntry();
  absent.booleans[28] = 0;
  absent.numbers[13] = -1;
  absent.strings[121] = std::nullopt;
  absent.cancelled = {106};
  Entry cancelledColours = typicalEntry();
  cancelledColours.numbers[13] = -2;
  Entry shortLists = typicalEntry();  // lists that end before our places
  shortLists.booleans.resize(28);
  shortLists.numbers.resize(13);
  shortLists.strings.resize(100);
  const Case cases[] = {
      {"16-bit numbers", typicalEntry(), true, 8, "\x1b[%i%p1%d;%p2%dH", "%p1%c\x1b[%p2%{1}%-%db", "\x1b[%p1%dM"},
      {"32-bit numbers", wide, true, 0x1000000, "\x1b[%i%p1%d;%p2%dH", "%p1%c\x1b[%p2%{1}%-%db", "\x1b[%p1%dM"},
      {"odd names and booleans", oddNames, true, 8, "\x1b[%i%p1%d;%p2%dH", "%p1%c\x1b[%p2%{1}%-%db", "\x1b[%p1%dM"},
      {"even names and booleans", evenNames, true, 8, "\x1b[%i%p1%d;%p2%dH", "%p1%c\x1b[%p2%{1}%-%db", "\x1b[%p1%dM"},
      {"absent and cancelled", absent, false, -1, "\x1b[%i%p1%d;%p2%dH", "", ""},
      {"cancelled colours", cancelledColours, true, -1, "\x1b[%i%p1%d;%p2%dH", "%p1%c\x1b[%p2%{1}%-%db", "\x1b[%p1%dM"},
      {"short lists", shortLists, false, -1, "\x1b[%i%p1%d;%p2%dH", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<TerminfoEntry> got = parseTerminfo(c.entry.bytes());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->bce, c.bce);
    EXPECT_EQ(got->colours, c.colours);
    EXPECT_EQ(got->cup, c.cup);
    EXPECT_EQ(got->rep, c.rep);
    EXPECT_EQ(got->dl, c.dl);
    EXPECT_EQ(got->clear, "\x1b[H\x1b[J");
    EXPECT_EQ(got->el, "\x1b[K");
    EXPECT_EQ(got->ed, "\x1b[J");
    EXPECT_EQ(got->csr, "\x1b[%i%p1%d;%p2%dr");
    EXPECT_EQ(got->hpa, "\x1b[%i%p1%dG");
    EXPECT_EQ(got->cud, "\n");
    EXPECT_EQ(got->blink, "\x1b[5m");
    EXPECT_EQ(got->bold, "\x1b[1m");
    EXPECT_EQ(got->ech, "\x1b[%p1%dX");
  }
}

TEST(Terminfo, BytesThatAreNoEntryGiveNothing) {
  const std::string good = typicalEntry().bytes();
  const auto with16 = [&](std::size_t at, int v) {
    std::string b = good;
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    return b;
  };
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"nothing", ""},
      {"half a header", good.substr(0, 7)},
      {"a header alone", good.substr(0, 12)},
      {"cut in the string table", good.substr(0, good.size() - 1)},
      {"another magic number", with16(0, 0x1234)},
      {"names of negative size", with16(2, -5)},
      {"a negative count of strings", with16(8, -1)},
      {"a string table past the end", with16(10, 0x7FFF)},
      {"a count of booleans past the end", with16(4, 0x7000)},
      {"larger than any entry", good + std::string(40000, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(parseTerminfo(c.bytes));
  }
}

// An entry of `size` bytes: the typical one, padded at its end where the
// extended capabilities would be.
std::string paddedTo(bool wide, std::size_t size) {
  Entry e = typicalEntry();
  e.wide = wide;
  std::string bytes = e.bytes();
  bytes.resize(size, '\0');
  return bytes;
}

TEST(Terminfo, WhatTheLibraryRefusesIsRefused) {
  struct Case {
    const char* what;
    std::string bytes;
    bool read;
  };
  const auto counted = [](std::size_t booleans, std::size_t numbers, std::size_t strings) {
    Entry e = typicalEntry();
    e.booleans.resize(booleans, 0);
    e.numbers.resize(numbers, -1);
    e.strings.resize(strings, std::nullopt);
    return e.bytes();
  };
  const Case cases[] = {
      {"16-bit numbers, 4 KiB", paddedTo(false, 4096), true},
      {"16-bit numbers, a byte past 4 KiB", paddedTo(false, 4097), false},
      {"32-bit numbers, 32 KiB", paddedTo(true, 32768), true},
      {"32-bit numbers, a byte past 32 KiB", paddedTo(true, 32769), false},
      {"every standard capability", counted(44, 39, 414), true},
      {"a boolean past the standard ones", counted(45, 39, 414), false},
      {"a number past the standard ones", counted(44, 40, 414), false},
      {"a string past the standard ones", counted(44, 39, 415), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parseTerminfo(c.bytes).has_value(), c.read);
  }
}

TEST(Terminfo, AStringThatLeavesTheTableIsAbsent) {
  Entry e = typicalEntry();
  std::string bytes = e.bytes();
  // The table is last, its first string csr's: cut its NUL off the end by
  // pointing cup's offset at the last byte of the table (a NUL) and el's
  // past the table.
  const std::size_t offsetsAt = bytes.size() - [&] {
    std::size_t table = 0;
    for (const auto& s : e.strings)
      if (s) table += s->size() + 1;
    return table + e.strings.size() * 2;
  }();
  const std::size_t tableSize = bytes.size() - (offsetsAt + e.strings.size() * 2);
  const auto setOffset = [&](std::size_t index, int v) {
    bytes[offsetsAt + index * 2] = static_cast<char>(v & 0xFF);
    bytes[offsetsAt + index * 2 + 1] = static_cast<char>((v >> 8) & 0xFF);
  };
  setOffset(6, static_cast<int>(tableSize));      // el: just past the table
  setOffset(7, static_cast<int>(tableSize) + 9);  // ed: further
  bytes.back() = 'x';  // the last string (rep) runs off the end
  const std::optional<TerminfoEntry> got = parseTerminfo(bytes);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->el, "");
  EXPECT_EQ(got->ed, "");
  EXPECT_EQ(got->rep, "");
  EXPECT_EQ(got->cup, "\x1b[%i%p1%d;%p2%dH");
}

dos::Environment environmentOf(std::map<std::string, std::string> variables) {
  return [variables](const std::string& name) -> std::optional<std::string> {
    const auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Terminfo, TheFoldersComeInTheLibrarysOrder) {
  const std::vector<std::string> system = terminfoFolders(environmentOf({}), true);
  ASSERT_FALSE(system.empty());
  EXPECT_EQ(system.front(), "/etc/terminfo");
  const auto env = environmentOf(
      {{"TERMINFO", "/own"}, {"HOME", "/home/u"}, {"TERMINFO_DIRS", "/b::/c:"}});
  std::vector<std::string> expected{"/own", "/home/u/.terminfo", "/b", "/usr/share/terminfo", "/c",
                                    "/usr/share/terminfo"};
  expected.insert(expected.end(), system.begin(), system.end());
  EXPECT_EQ(terminfoFolders(env, true), expected);
  // Running with other rights than the user's: the environment names none.
  EXPECT_EQ(terminfoFolders(env, false), system);
}

class TerminfoFolder : public ::testing::Test {
 protected:
  void put(const std::string& relative, const std::string& bytes) {
    const std::filesystem::path path = std::filesystem::path(base_.path()) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string folder(const std::string& name) const { return base_.path() + "/" + name; }

  test::TempDir base_;
};

TEST_F(TerminfoFolder, AnEntryIsFoundUnderItsLetterOrItsHexDigits) {
  Entry letter = typicalEntry(), hex = typicalEntry();
  hex.numbers[13] = 16;
  put("own/z/zev-letter", letter.bytes());
  put("own/7a/zev-hex", hex.bytes());
  const auto env = environmentOf({{"TERMINFO", folder("own")}});
  const std::optional<TerminfoEntry> a = readTerminfo("zev-letter", env, true);
  const std::optional<TerminfoEntry> b = readTerminfo("zev-hex", env, true);
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(a->colours, 8);
  EXPECT_EQ(b->colours, 16);
  EXPECT_FALSE(readTerminfo("zev-nowhere", env, true));
  // A generic or hardcopy terminal's entry has no screen to draw on: none,
  // as the terminfo library has it.
  for (const std::size_t flag : {6, 7}) {
    Entry noScreen = typicalEntry();
    noScreen.booleans[flag] = 1;
    put("own/z/zev-no-screen-" + std::to_string(flag), noScreen.bytes());
    EXPECT_TRUE(parseTerminfo(noScreen.bytes()));
    EXPECT_FALSE(readTerminfo("zev-no-screen-" + std::to_string(flag), env, true)) << flag;
  }
  // The environment is not taken when it is not to be trusted.
  EXPECT_FALSE(readTerminfo("zev-letter", env, false));
}

TEST_F(TerminfoFolder, AFileThatIsNoEntryIsPassedOverForTheNextFolder) {
  Entry good = typicalEntry();
  good.numbers[13] = 88;
  put("first/z/zev-twice", "not an entry at all");
  put("second/z/zev-twice", good.bytes());
  const auto env = environmentOf({{"TERMINFO_DIRS", folder("first") + ":" + folder("second")}});
  const std::optional<TerminfoEntry> got = readTerminfo("zev-twice", env, true);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->colours, 88);
}

TEST_F(TerminfoFolder, AFilePastTheLimitIsRefusedNotCutAndRead) {
  // Its first 32 KiB are a whole entry: read only that far, it would pass.
  put("own/z/zev-at-limit", paddedTo(true, 32768));
  put("own/z/zev-past-limit", paddedTo(true, 32769));
  put("own/z/zev-far-past", paddedTo(true, 100000));
  const auto env = environmentOf({{"TERMINFO", folder("own")}});
  EXPECT_TRUE(readTerminfo("zev-at-limit", env, true));
  EXPECT_FALSE(readTerminfo("zev-past-limit", env, true));
  EXPECT_FALSE(readTerminfo("zev-far-past", env, true));
}

TEST_F(TerminfoFolder, ANameWithAPathReadsNothingOutsideTheFolders) {
  // An entry beside the folder searched, and one in a folder below it: a
  // TERM that climbs or descends must not reach either.
  put("secret", typicalEntry().bytes());
  put("own/z/zev-plain", typicalEntry().bytes());
  put("own/z/z/zev-deep", typicalEntry().bytes());
  std::filesystem::create_directories(folder("own/z"));
  ASSERT_EQ(::mkfifo(folder("own/z/zev-fifo").c_str(), 0600), 0);
  const auto env = environmentOf({{"TERMINFO", folder("own")}});
  ASSERT_TRUE(readTerminfo("zev-plain", env, true));
  // Under the letter ".", each of these would open a file that is there.
  for (const char* term : {"../secret", "../own/z/zev-plain", "z/zev-deep", ".", "..", ""})
    EXPECT_FALSE(readTerminfo(term, env, true)) << term;
  // A FIFO where an entry would be is no entry, and is not waited on.
  EXPECT_FALSE(readTerminfo("zev-fifo", env, true));
}

#if ZEV_TEST_TINFO

// Every compiled entry of the system's folders, read by us and by the
// library from the same folder.
TEST(Terminfo, EveryEntryOfTheSystemReadsAsTheLibraryReadsIt) {
  int compared = 0;
  std::string differences;
  const char* const saved = std::getenv("TERMINFO");
  const std::string savedValue = saved != nullptr ? saved : "";
  for (const std::string& folder : terminfoFolders(environmentOf({}), false)) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) continue;
    ::setenv("TERMINFO", folder.c_str(), 1);
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder, error)) {
      if (!item.is_regular_file()) continue;
      const std::string term = item.path().filename().string();
      const std::optional<TerminfoEntry> ours = readTerminfo(term, environmentOf({{"TERMINFO", folder}}), true);
      TERMINAL* const before = cur_term;
      int status = 0;
      const bool theirs = ::setupterm(term.c_str(), -1, &status) == 0 && status == 1;
      if (!theirs) {
        if (cur_term != before && cur_term != nullptr) ::del_curterm(cur_term);
        ::set_curterm(before);
        if (ours) differences += term + ": the library finds no entry\n";
        continue;
      }
      const auto str = [](const char* name) -> std::string {
        const char* v = ::tigetstr(name);
        return v == nullptr || v == reinterpret_cast<const char*>(-1) ? "" : v;
      };
      // What the library gives for each capability, by its name: a wrong
      // place in our table shows as a difference.
      TerminfoEntry lib;
      for (const TerminfoCapability& cap : kTerminfoCapabilities) {
        if (cap.flag != nullptr) lib.*cap.flag = ::tigetflag(cap.name) > 0;
        if (cap.number != nullptr) lib.*cap.number = std::max(::tigetnum(cap.name), -1);
        if (cap.text != nullptr) lib.*cap.text = str(cap.name);
      }
      ::del_curterm(cur_term);
      ::set_curterm(before);
      ++compared;
      if (!ours) {
        differences += term + ": we find no entry\n";
        continue;
      }
      for (const TerminfoCapability& cap : kTerminfoCapabilities) {
        const bool same = (cap.flag != nullptr && (*ours).*cap.flag == lib.*cap.flag) ||
                          (cap.number != nullptr && (*ours).*cap.number == lib.*cap.number) ||
                          (cap.text != nullptr && (*ours).*cap.text == lib.*cap.text);
        if (!same) differences += term + ": " + cap.name + " differs\n";
      }
    }
  }
  if (saved != nullptr)
    ::setenv("TERMINFO", savedValue.c_str(), 1);
  else
    ::unsetenv("TERMINFO");
  if (compared == 0) GTEST_SKIP() << "no compiled terminfo entry on this system to compare";
  EXPECT_EQ(differences, "") << compared << " entries compared";
  std::printf("%d entries read as the library reads them\n", compared);
}

#endif

}  // namespace
}  // namespace zev
