// Names with accents: code page 437 on the DOS side, the locale's character
// set on the file system's, converted where the two meet.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_files.hpp"
#include "platform/unix/host_names.hpp"
#include "tests/support/temp_dir.hpp"

namespace zev::dos {
namespace {

using enum DosError;
using host::HostNames;
using test::TempDir;

// Checks that names with accents cross between code page 437 and a host character set intact or
// are refused, first on HostNames alone and then through a real folder. The set is picked by its
// name or through locale variables, which `locale` serves from a map in place of the process
// environment. The AccentedNames tests give such a map to a FileSystem, create or look up files by
// their DOS spelling, and compare the bytes of the names on disk.
Environment locale(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
    const auto it = variables.find(name);
    // Unset and empty stay distinct: a name missing from the map gives nullopt, while LC_ALL
    // mapped to "" gives an empty string, so passing over the empty value is left to HostNames.
    if (it == variables.end()) return std::nullopt;
    return it->second;
  };
}

// Sorted, because directory_iterator promises no order and the list is compared as a whole. Hidden
// entries are included.
std::vector<std::string> entriesIn(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(HostNames, ConvertBothWaysOrNotAtAll) {
  struct Case {
    const char* what;
    const char* codeset;
    std::string dos;
    std::string host;
    bool toHost;  // the DOS name has a host spelling, `host`
    bool toDos;   // `host` reads back as `dos`
  };
  // In UTF-8 each \x82 becomes the two bytes c3 a9, so the 8 bytes of N\x82T\x82.BAT turn into 10.
  // Literals such as "\x80" "1" are split because a hex escape takes in every hex digit that
  // follows it.
  const Case cases[] = {
      {"ASCII passes as it is", "UTF-8", "NIGHT.BAT", "NIGHT.BAT", true, true},
      {"e acute in UTF-8", "UTF-8", "N\x82T\x82.BAT", "N\xc3\xa9T\xc3\xa9.BAT", true, true},
      {"box drawing in UTF-8", "UTF-8", "\xc4\xc4", "\xe2\x94\x80\xe2\x94\x80", true, true},
      {"e acute in Latin-1", "ISO-8859-1", "jos\x82", "jos\xe9", true, true},
      {"box drawing has no Latin-1 spelling", "ISO-8859-1", "\xc4", "", false, false},
      {"no accents in plain ASCII", "ANSI_X3.4-1968", "jos\x82", "", false, false},
      {"box drawing in KOI8-R", "KOI8-R", "\xc4", "\x80", true, true},
      {"e acute in GB18030", "GB18030", "N\x82T.BAT", "N\xa8\xa6T.BAT", true, true},
      // Four bytes, two of them ASCII digits: read a whole character at a
      // time, they are no digits of the name.
      {"C cedilla in GB18030", "GB18030", "\x80" "1", "\x81\x30\x87\x35" "1", true, true},
      {"e acute in EUC-JP, three bytes", "EUC-JP", "\x82\xfe", "\x8f\xab\xb1\xa2\xa3", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HostNames names = HostNames::forCodeset(c.codeset);
    std::string converted;
    EXPECT_EQ(names.toHost(c.dos, converted), c.toHost);
    if (c.toHost) {
      EXPECT_EQ(converted, c.host);
    }
    if (!c.host.empty()) {
      EXPECT_EQ(names.toDos(c.host, converted), c.toDos);
      if (c.toDos) {
        EXPECT_EQ(converted, c.dos);
      }
    }
  }
}

// One character without a spelling refuses the whole name, though .BAT alone would pass. e0 83 a9
// carries the bits 000011 101001, which is e9 again, but that value fits into two bytes, so UTF-8
// forbids the longer form.
TEST(HostNames, HostNamesCodePage437CannotSpellReadAsNothing) {
  const HostNames utf8 = HostNames::forCodeset("UTF-8");
  std::string dos;
  EXPECT_FALSE(utf8.toDos("\xe6\x97\xa5\xe6\x9c\xac.BAT", dos));  // CJK
  EXPECT_FALSE(utf8.toDos("N\x82T\x82.BAT", dos));                // not UTF-8 at all
  EXPECT_FALSE(utf8.toDos("\xe2\x98\xba.BAT", dos));  // a glyph of a control byte is no name byte
  EXPECT_FALSE(utf8.toDos("\xe0\x83\xa9.BAT", dos));  // e acute spelled too long
  EXPECT_FALSE(utf8.toDos("N\xc3", dos));               // cut short
  const HostNames gb18030 = HostNames::forCodeset("GB18030");
  EXPECT_FALSE(gb18030.toDos("\xb0\xa1.BAT", dos));  // a Chinese character
}

TEST(HostNames, TheLocaleComesFromTheEnvironment) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> variables;
    const char* eAcute;  // its spelling, nullptr when the set has none
  };
  // The set is the part of the value between the dot and any "@", so xx_YY.ISO-8859-15@euro still
  // gives ISO-8859-15 where no such locale is installed.
  const Case cases[] = {
      {"nothing set is the C locale", {}, nullptr},
      {"LANG", {{"LANG", "C.UTF-8"}}, "\xc3\xa9"},
      {"LC_CTYPE over LANG", {{"LANG", "C.UTF-8"}, {"LC_CTYPE", "C"}}, nullptr},
      {"LC_ALL over both", {{"LANG", "C"}, {"LC_CTYPE", "C"}, {"LC_ALL", "C.UTF-8"}}, "\xc3\xa9"},
      {"an empty value counts as unset", {{"LC_ALL", ""}, {"LANG", "C.UTF-8"}}, "\xc3\xa9"},
      {"POSIX", {{"LANG", "C.UTF-8"}, {"LC_ALL", "POSIX"}}, nullptr},
      {"a UTF-8 locale not installed here", {{"LANG", "xx_YY.utf8"}}, "\xc3\xa9"},
      {"another locale not installed here names its set", {{"LANG", "xx_YY.ISO-8859-15@euro"}}, "\xe9"},
      {"a set nobody knows is the C locale", {{"LANG", "xx_YY.NO-SUCH-SET"}}, nullptr},
      {"a name without a set, not installed", {{"LANG", "xx_YY"}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string host;
    // Byte 82 works as a probe: no spelling, c3 a9 or e9 tells the C locale, UTF-8 and ISO-8859-15
    // apart.
    EXPECT_EQ(HostNames::forEnvironment(locale(c.variables)).toHost("\x82", host), c.eAcute != nullptr);
    if (c.eAcute != nullptr) {
      EXPECT_EQ(host, c.eAcute);
    }
  }
}

class AccentedNames : public ::testing::Test {
 protected:
  TempDir dir;
  // `dir` must be declared before `fs`: members are initialised in that order, and `fs` reads
  // dir.path(). Drive C is the same folder as the current directory.
  FileSystem fs{dir.path(), locale({{"LANG", "C.UTF-8"}, {"ZEV_DRIVE_C", dir.path()}})};
};

TEST_F(AccentedNames, ACreatedFileIsNamedInTheLocalesCharacterSet) {
  AppendFile file;
  ASSERT_EQ(file.create(fs, "N\x82T\x82.BAT"), kOk);
  ASSERT_EQ(file.writeLine("ZEV"), kOk);
  ASSERT_EQ(file.close(), kOk);
  EXPECT_EQ(entriesIn(dir.path()), std::vector<std::string>{"N\xc3\xa9T\xc3\xa9.BAT"});
  ReplaceFile settings;
  ASSERT_EQ(settings.create(fs, "C:\\R\x82GL\x82.ZEV"), kOk);
  // Closing without a single line written must still put the file in place.
  ASSERT_EQ(settings.close(), kOk);
  EXPECT_TRUE(dir.exists("R\xc3\xa9GL\xc3\xa9.ZEV"));
}

TEST_F(AccentedNames, EntriesAreMatchedByTheirCodePage437Spelling) {
  dir.write("jos\xc3\xa9/ARJ.EXE", "");
  dir.write("N\xc3\xa9T\xc3\xa9.BAT", "REM\r\n");
  dir.write("\xe6\x97\xa5\xe6\x9c\xac.TXT", "");  // no code page 437 spelling
  dir.write("RAW\x82.TXT", "");                    // not UTF-8: no spelling either
  struct Case {
    const char* name;
    bool found;
  };
  // Matching works on the converted name: "?" stands for one code page 437 byte, although the e
  // acute takes two on disk. RAW\x82.TXT is not found even by its exact bytes, because an entry
  // without a spelling is passed over.
  const Case cases[] = {
      {"JOS\x82\\ARJ.EXE", true},
      {"c:\\jos\x82\\arj.exe", true},
      {"JOS\x90\\ARJ.EXE", false},  // capital E acute: no up-casing beyond a-z
      {"N\x82T\x82.BAT", true},
      {"n\x82t\x82.bat", true},
      {"N?T?.BAT", true},
      {"*.TXT", false},
      {"RAW\x82.TXT", false},
      {"RAW?.TXT", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs.findFile(c.name), c.found);
  }
  TextReader reader;
  EXPECT_EQ(reader.open(fs, "n\x82t\x82.bat"), kOk);
  AppendFile append;
  EXPECT_EQ(append.openForAppend(fs, "N\x82T\x82.BAT"), kOk);
}

TEST_F(AccentedNames, ANameTheLocaleCannotSpellCannotBeCreated) {
  const FileSystem ascii(dir.path(), locale({{"LANG", "C"}}));
  AppendFile file;
  EXPECT_EQ(file.create(ascii, "N\x82T\x82.BAT"), kPathNotFound);
  ReplaceFile settings;
  EXPECT_EQ(settings.create(ascii, "N\x82T\x82.ZEV"), kPathNotFound);
  // Neither refusal may leave anything behind, not even a hidden temporary file, which this list
  // would show.
  EXPECT_TRUE(entriesIn(dir.path()).empty());
}

}  // namespace
}  // namespace zev::dos
