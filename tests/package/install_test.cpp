// `cmake --install` of this build: exactly the expected files under a prefix
// with a blank in it inside DESTDIR, an installed zevbatch that runs, a clear
// error for a read-only DESTDIR, and no build path inside the programs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <set>
#include <string>

#include "tests/package/package_support.hpp"
#include "tests/support/small_disk.hpp"
#include "tests/support/temp_dir.hpp"

namespace zev::test {
namespace {

const char* const kPrefix = "/opt/zevrak tools";

Finished install(const std::string& destdir) {
  return runShell("DESTDIR=" + shellWord(destdir) + " " + shellWord(CMAKE_COMMAND) +
                  " --install " + shellWord(ZEV_BINARY_DIR) + " --prefix " + shellWord(kPrefix));
}

TEST(Install, PutsExactlyTheProgramsManualPagesAndDocumentationUnderThePrefix) {
  TempDir destdir;
  const Finished installed = install(destdir.path());
  ASSERT_EQ(installed.status, 0) << installed.output;
  const std::set<std::string> expected = {
      "bin/",
      "bin/zevbatch",
      "bin/zevconf",
      "share/",
      "share/doc/",
      "share/doc/zevrak-tools/",
      "share/doc/zevrak-tools/LICENSE",
      "share/doc/zevrak-tools/README.md",
      "share/man/",
      "share/man/man1/",
      "share/man/man1/zevbatch.1.gz",
      "share/man/man1/zevconf.1.gz",
  };
  const std::string root = destdir / (std::string(kPrefix).substr(1));
  EXPECT_EQ(treeOf(destdir.path()).count("opt/"), 1u);
  EXPECT_EQ(treeOf(root), expected);
  for (const char* program : {"bin/zevbatch", "bin/zevconf"}) {
    struct stat st {};
    ASSERT_EQ(::stat((root + "/" + program).c_str(), &st), 0) << program;
    EXPECT_EQ(st.st_mode & 07777, 0755u) << program;
  }
  // The manual pages are gzip files that man reads as they are.
  const std::string page = destdir.read(std::string(kPrefix).substr(1) + "/share/man/man1/zevbatch.1.gz");
  ASSERT_GE(page.size(), 2u);
  EXPECT_EQ(page.substr(0, 2), "\x1f\x8b");
}

TEST(Install, TheInstalledZevbatchRunsTheDeclinedRun) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir destdir;
  const Finished installed = install(destdir.path());
  ASSERT_EQ(installed.status, 0) << installed.output;
  TempDir work;
  expectDeclinedRun(destdir / (std::string(kPrefix).substr(1) + "/bin/zevbatch"), work.path());
}

// A read-only file system, so that even root cannot write there.
class InstallIntoAReadOnlyDestdir : public SmallDisk {};

TEST_F(InstallIntoAReadOnlyDestdir, FailsWithAnErrorThatNamesThePlace) {
  ASSERT_TRUE(remountReadOnly());
  const Finished installed = install(mountPoint);
  EXPECT_NE(installed.status, 0);
  EXPECT_NE(installed.output.find("CMake Error"), std::string::npos) << installed.output;
  // CMake breaks its message at blanks: look for the part before the prefix's.
  EXPECT_NE(installed.output.find("cannot create directory: " + mountPoint + "/opt/zevrak"),
            std::string::npos)
      << installed.output;
}

TEST(BuiltPrograms, HoldNoPathOfTheSourceOrBuildFolder) {
  if (ZEV_SANITIZE)
    GTEST_SKIP() << "the sanitizers record source file names that the prefix map does not reach"
                    " (GCC 12); packages are made from the plain build";
  for (const char* program : {ZEVBATCH_PATH, ZEVCONF_PATH}) {
    std::ifstream in(program, std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    const std::string bytes = read.str();
    ASSERT_FALSE(bytes.empty()) << program;
    for (const std::string folder : {ZEV_SOURCE_DIR, ZEV_BINARY_DIR})
      EXPECT_EQ(bytes.find(folder), std::string::npos) << program << " holds " << folder;
  }
}

}  // namespace
}  // namespace zev::test
