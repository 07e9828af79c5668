// The standalone Linux download, made by cpack from this build: one folder
// with the programs, their manual pages, the README and the licence, the
// programs running from wherever it is unpacked, and (where the build links
// the C++ run-time in) needing no C++ library of the system.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "tests/package/package_support.hpp"
#include "tests/support/temp_dir.hpp"

namespace zev::test {
namespace {

class Tarball : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ZEV_SANITIZE) GTEST_SKIP() << "the tarball is made from the plain build, not the sanitizer build";
    const Finished made = runShell(shellWord(CPACK_COMMAND) + " -G TGZ --config " +
                                   shellWord(std::string(ZEV_BINARY_DIR) + "/CPackConfig.cmake") +
                                   " -B " + shellWord(out.path()));
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string name = std::string(ZEV_TARBALL_NAME) + ".tar.gz";
    ASSERT_TRUE(out.exists(name)) << "no " << name << " in:\n" << made.output;
    tarball = out / name;
    const Finished unpackedOut =
        runShell("tar -xzf " + shellWord(tarball) + " -C " + shellWord(unpacked.path()));
    ASSERT_EQ(unpackedOut.status, 0) << unpackedOut.output;
  }

  TempDir out;
  TempDir unpacked;
  std::string tarball;
};

TEST_F(Tarball, OneFolderWithTheProgramsTheirPagesAndTheReadme) {
  const std::string top = std::string(ZEV_TARBALL_NAME) + "/";
  const std::set<std::string> expected = {
      top,
      top + "bin/",
      top + "bin/zevbatch",
      top + "bin/zevconf",
      top + "share/",
      top + "share/doc/",
      top + "share/doc/zevrak-tools/",
      top + "share/doc/zevrak-tools/LICENSE",
      top + "share/doc/zevrak-tools/README.md",
      top + "share/man/",
      top + "share/man/man1/",
      top + "share/man/man1/zevbatch.1.gz",
      top + "share/man/man1/zevconf.1.gz",
  };
  EXPECT_EQ(treeOf(unpacked.path()), expected);
  // Owned by no one in particular: whoever unpacks it gets the files.
  const Finished listed = runShell("tar -tvzf " + shellWord(tarball) + " --numeric-owner");
  ASSERT_EQ(listed.status, 0) << listed.output;
  EXPECT_NE(listed.output.find("-rwxr-xr-x"), std::string::npos) << listed.output;
}

TEST_F(Tarball, TheProgramsNeedNoCppLibraryWhereItIsLinkedIn) {
  if (!haveProgram("readelf")) GTEST_SKIP() << "readelf is not installed (binutils)";
  for (const char* program : {"zevbatch", "zevconf"}) {
    SCOPED_TRACE(program);
    const Finished dynamic = runShell("readelf -d " + shellWord(unpacked / (std::string(ZEV_TARBALL_NAME) + "/bin/" + program)));
    ASSERT_EQ(dynamic.status, 0) << dynamic.output;
    EXPECT_NE(dynamic.output.find("libc.so"), std::string::npos) << dynamic.output;
    const bool needsCpp = dynamic.output.find("libstdc++") != std::string::npos ||
                          dynamic.output.find("libc++") != std::string::npos ||
                          dynamic.output.find("libgcc_s") != std::string::npos;
    EXPECT_EQ(needsCpp, !ZEV_RUNTIME_LINKED_IN) << dynamic.output;
  }
}

TEST_F(Tarball, TheUnpackedZevbatchRunsTheDeclinedRun) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir work;
  expectDeclinedRun(unpacked / (std::string(ZEV_TARBALL_NAME) + "/bin/zevbatch"), work.path());
}

}  // namespace
}  // namespace zev::test
