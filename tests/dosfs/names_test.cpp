// DOS names against a fixture tree: drives, separators, case, hidden and
// special files, wildcards, and names that cannot be created.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "platform/dos_files.hpp"
#include "platform/dos_wildcard.hpp"
#include "tests/support/temp_dir.hpp"

namespace zev::dos {
namespace {

using enum DosError;

using test::TempDir;

// Checks how FileSystem turns DOS names into host paths and which entries its search reports. The
// Names fixture builds a tree with the awkward cases in it, then points a FileSystem at its "dos"
// folder with drives served from a map by `fakeEnvironment`. Most tests run a table of names
// against that tree, through resolveExisting, resolveForCreate or findFile. The last one calls
// matchesWildcard directly, without touching a disk.
Environment fakeEnvironment(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
    const auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  };
}

class Names : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("dos/arj/arj.exe", "arj");
    dir.write("dos/arj/readme.txt", "r");
    // Three names that differ only in case need a case-sensitive file system below the temporary
    // directory; elsewhere they would fall together into one file.
    dir.write("dos/Case/Both.Txt", "exact");
    dir.write("dos/Case/BOTH.TXT", "upper");
    dir.write("dos/Case/both.txt", "lower");
    dir.write("dos/Case/Only.Mixed", "m");
    dir.write("dos/night.bat", "x");
    dir.write("dos/night1.bat", "x");
    dir.write("dos/plain", "no dot");
    dir.write("dos/.hidden.bat", "h");
    dir.write("dos/locked.bat", "ro", 0444);
    dir.mkdir("dos/folder.bat");
    dir.mkdir("dos/onlydirs/sub.exe");
    dir.write("dos/hideonly/.secret", "s");
    // The star is part of the directory's real name, which lets a test tell a literal comparison
    // from a wildcard match.
    dir.write("dos/*.lit/file.txt", "literal star directory");
    ::symlink("night.bat", (dir / "dos/link.cmd").c_str());
    ::symlink("folder.bat", (dir / "dos/dirlink.lnk").c_str());
    ::symlink("missing", (dir / "dos/dangling.lnk").c_str());
    ::mkfifo((dir / "dos/fifo.pip").c_str(), 0644);
    // Drive D is relative and E is set but empty, so the tables can expect D: to lead into arj and
    // E: to be refused like a drive that is not set at all.
    fs = FileSystem(dir.path() + "/dos",
                    fakeEnvironment({{"ZEV_DRIVE_C", dir.path() + "/dos"}, {"ZEV_DRIVE_D", "arj"},
                                     {"ZEV_DRIVE_E", ""}}));
  }

  TempDir dir;
  // Only a placeholder, since FileSystem is given a root here; SetUp assigns the real one once the
  // tree exists.
  FileSystem fs{".", fakeEnvironment({})};
};

TEST_F(Names, ResolvesDrivesSeparatorsAndCase) {
  struct Case {
    const char* name;
    DosError error;
    const char* hostRelative;  // below dir.path(), when found
  };
  // For CASE\both.TXT no entry matches exactly, so byte order decides: "O" (4f) sorts before "o"
  // (6f), which puts BOTH.TXT ahead of Both.Txt and both.txt. A missing last part is
  // kFileNotFound, while a missing folder, or a file used as one, is kPathNotFound.
  const Case cases[] = {
      {"C:\\ARJ\\ARJ.EXE", kOk, "dos/arj/arj.exe"},
      {"c:/arj/Arj.Exe", kOk, "dos/arj/arj.exe"},
      {"C:ARJ\\ARJ.EXE", kOk, "dos/arj/arj.exe"},
      {"C:\\\\ARJ\\\\/\\ARJ.EXE", kOk, "dos/arj/arj.exe"},
      {"D:ARJ.EXE", kOk, "dos/arj/arj.exe"},  // a relative drive is taken from the current directory
      {"ARJ\\README.TXT", kOk, "dos/arj/readme.txt"},
      {"case\\Both.Txt", kOk, "dos/Case/Both.Txt"},   // exact case preferred
      {"CASE\\both.TXT", kOk, "dos/Case/BOTH.TXT"},   // else the first in byte order
      {"CASE\\ONLY.MIXED", kOk, "dos/Case/Only.Mixed"},
      {"ARJ\\..\\NIGHT.BAT", kOk, "dos/arj/../night.bat"},  // ".." is an ordinary parent step
      {"C:\\ARJ\\MISSING.EXE", kFileNotFound, nullptr},
      {"C:\\NOPE\\ARJ.EXE", kPathNotFound, nullptr},
      {"NIGHT.BAT\\ARJ.EXE", kPathNotFound, nullptr},
      {"Z:\\ARJ\\ARJ.EXE", kInvalidDrive, nullptr},
      {"E:ARJ.EXE", kInvalidDrive, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string host;
    EXPECT_EQ(fs.resolveExisting(c.name, host), c.error);
    if (c.hostRelative != nullptr) {
      EXPECT_EQ(host, dir / c.hostRelative);
    }
  }
}

TEST_F(Names, AbsoluteNamesAreFoundWhateverTheirCase) {
  std::string upper = dir.path() + "/DOS/ARJ/ARJ.EXE";
  // The temporary directory's own path is folded too, so every part from the root down has to be
  // found without regard to case, and the result must carry the spelling on disk.
  for (char& c : upper) c = foldCase(c);
  std::string host;
  ASSERT_EQ(fs.resolveExisting(upper, host), kOk);
  EXPECT_EQ(host, dir / "dos/arj/arj.exe");
  EXPECT_TRUE(fs.findFile(upper));
}

TEST_F(Names, CreateUsesAnExistingMatchOrTheNameAsGiven) {
  struct Case {
    const char* name;
    DosError error;
    const char* hostRelative;
  };
  const Case cases[] = {
      {"NIGHT.BAT", kOk, "dos/night.bat"},
      {"C:\\ARJ\\New.Bat", kOk, "dos/arj/New.Bat"},
      {"C:NEW.BAT", kOk, "dos/NEW.BAT"},
      {"*.BAT", kPathNotFound, nullptr},
      {"NIGHT?.BAT", kPathNotFound, nullptr},
      {".BAT", kPathNotFound, nullptr},
      {"ARJ\\.HIDDEN", kPathNotFound, nullptr},
      {"", kPathNotFound, nullptr},
      {"C:", kPathNotFound, nullptr},
      {"C:\\", kPathNotFound, nullptr},
      {"ARJ\\", kPathNotFound, nullptr},
      {"NOPE\\NEW.BAT", kPathNotFound, nullptr},
      {"Q:NEW.BAT", kInvalidDrive, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string host;
    EXPECT_EQ(fs.resolveForCreate(c.name, host), c.error);
    if (c.hostRelative != nullptr) {
      EXPECT_EQ(host, dir / c.hostRelative);
    }
  }
  std::string host;
  EXPECT_EQ(fs.resolveForCreate(std::string(300, 'A'), host), kPathNotFound);
  // The explicit length keeps the NUL inside the name; built from the literal alone, the view
  // would end after "A".
  EXPECT_EQ(fs.resolveForCreate(std::string_view("A\0B", 3), host), kPathNotFound);
}

TEST_F(Names, FindFileSeesOnlyOrdinaryFiles) {
  struct Case {
    const char* name;
    bool found;
  };
  // "?.LIT" would match the folder "*.lit" if wildcards worked in directories, so its false result
  // proves they are literal there. Hidden files stay unseen even when named exactly, and links are
  // judged by what they point to.
  const Case cases[] = {
      {"NIGHT.BAT", true},
      {"night.bat", true},
      {"*.BAT", true},
      {"NIGHT?.BAT", true},    // night1.bat
      {"NIGHT??.BAT", false},  // "?" is exactly one character
      {"*.*", true},
      {"PLAIN", true},
      {"PL*.*", true},  // a name without a dot matches a trailing ".*"
      {"LOCKED.BAT", true},
      {"LINK.CMD", true},  // a link to a regular file counts
      {"C:\\ARJ\\*.EXE", true},
      {"C:\\ARJ\\*.COM", false},
      {"FOLDER.BAT", false},
      {"DIRLINK.LNK", false},
      {"DANGLING.LNK", false},
      {"FIFO.PIP", false},
      {".HIDDEN.BAT", false},
      {"*.HIDDEN.BAT", false},
      {"HIDEONLY\\*.*", false},
      {"HIDEONLY\\*", false},
      {"ONLYDIRS\\*.*", false},
      {"ONLYDIRS", false},
      {"*.LIT\\FILE.TXT", true},   // wildcards in directories are literal
      {"?.LIT\\FILE.TXT", false},
      {"ARJ", false},
      {"ARJ\\", false},
      {"", false},
      {"Z:*.*", false},
      {"NOPE\\*.*", false},
      {"/DEV/NULL", false},  // a character device
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs.findFile(c.name), c.found);
  }
}

TEST_F(Names, FindFileLooksAtTheFirst79CharactersOnly) {
  // "ARJ\" and 71 letters make 75 characters, leaving room for 4 more: ".EXE" just fits, while
  // "Y.EXE" loses its last E.
  const std::string deep = "ARJ\\" + std::string(71, 'x');  // 75 characters
  dir.write("dos/arj/" + std::string(71, 'x') + ".EXE", "e");
  EXPECT_TRUE(fs.findFile(deep + ".EXE"));                // 79 characters
  EXPECT_FALSE(fs.findFile(deep + "Y.EXE"));              // cut to ...Y.EX
  EXPECT_FALSE(fs.findFile(deep + "*" + std::string(200, 'Q')));  // cut to ...*QQQ
  // Now a file fits the shortened pattern, so the same call that failed above must succeed. This
  // shows that the tail was cut and the name not simply refused for its length.
  dir.write("dos/arj/" + std::string(71, 'x') + "ZQQQ", "e");
  EXPECT_TRUE(fs.findFile(deep + "*" + std::string(200, 'Q')));
}

TEST_F(Names, FindFileSkipsASocket) {
  const std::string path = dir / "dos/sock.srv";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must be shorter than sun_path: copy adds no terminator, and the zeroed rest of the
  // structure supplies it.
  if (path.size() >= sizeof address.sun_path) GTEST_SKIP() << "temporary path too long for a socket";
  path.copy(address.sun_path, path.size());
  // Binding alone creates the socket's entry in the folder; nothing has to listen on it.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_FALSE(fs.findFile("SOCK.SRV"));
  EXPECT_FALSE(fs.findFile("*.SRV"));
  ::close(sock);
}

TEST(Wildcard, MatchesAsTheDosSearchDoes) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // A pattern must use up the whole name, so A*B*C fails on the final Z of aXbYcZ. "*.BAT" does
  // match ".bat" here, although findFile hides such files: the rule for leading dots lies outside
  // the matcher. The row of twelve letters makes several stars retry against a name that has no B.
  const Case cases[] = {
      {"*.BAT", "night.bat", true},    {"*.BAT", "night.bat.old", false}, {"*.BAT", ".bat", true},
      {"NIGHT?.BAT", "NIGHT1.BAT", true}, {"NIGHT?.BAT", "NIGHT.BAT", false},
      {"*.*", "plain", true},          {"*.*", "a.b.c", true},            {"*", "anything.x", true},
      {"A*B*C", "aXbYc", true},        {"A*B*C", "aXbYcZ", false},        {"*A*A*A*B", "aaaaaaaaaaaa", false},
      {"N*.*", "NIGHT", true},         {"NIGHT.*", "NIGHT", true},        {"NIGHT.*", "NIGHTS", false},
      {"?", "", false},                {"", "", true},                    {"*", "", true},
      {"\xe9*", "\xe9t\xe9", true},    {"\xc9*", "\xe9t\xe9", false},    // no folding beyond ASCII
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
    EXPECT_EQ(matchesWildcard(c.pattern, c.name), c.matches);
  }
}

}  // namespace
}  // namespace zev::dos
