// The Debian package of this build, made by cpack: its name, metadata and
// contents as dpkg-deb shows them, no error from lintian, and the programs
// unpacked from it running.
#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "tests/package/package_support.hpp"
#include "tests/support/temp_dir.hpp"

namespace zev::test {
namespace {

// Builds the package anew for each test, in a temporary folder that belongs to the test. When
// SetUp() skips or fails, the test body does not run, so a body can rely on `deb` naming an
// existing package.
class DebianPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ZEV_SANITIZE)
      GTEST_SKIP() << "the package is made from the plain build, not the sanitizer build";
    // dpkg-shlibdeps is not called by these tests themselves. It is needed while the package is
    // made, to work out the Depends field.
    for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps"})
      if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed (Debian: dpkg-dev)";
    // The architecture is part of the package's file name. dpkg prints it with a line end, which
    // is cut off below: "amd64" and a newline give a name that ends in "_amd64.deb".
    const Finished arch = runShell("dpkg --print-architecture");
    ASSERT_EQ(arch.status, 0) << arch.output;
    const std::string name = std::string("zevrak-tools_") + ZEV_VERSION + "_" +
                             arch.output.substr(0, arch.output.find('\n')) + ".deb";
    const Finished made = runShell(shellWord(CPACK_COMMAND) + " -G DEB --config " +
                                   shellWord(std::string(ZEV_BINARY_DIR) + "/CPackConfig.cmake") +
                                   " -B " + shellWord(out.path()));
    ASSERT_EQ(made.status, 0) << made.output;
    // Also catches a cpack that succeeds but names its file differently; its output is shown to
    // tell which name it chose.
    ASSERT_TRUE(out.exists(name)) << "no " << name << " in:\n" << made.output;
    deb = out / name;
  }

  // Returns the field as printed, with its line end, so exact comparisons must include "\n". The
  // status is checked with EXPECT because the ASSERT macros work only in functions that return
  // void.
  std::string field(const std::string& name) {
    const Finished shown = runShell("dpkg-deb -f " + shellWord(deb) + " " + name);
    EXPECT_EQ(shown.status, 0) << shown.output;
    return shown.output;
  }

  TempDir out;
  std::string deb;
};

TEST_F(DebianPackage, MetadataAndContentsAsDpkgDebShowsThem) {
  EXPECT_EQ(field("Package"), "zevrak-tools\n");
  EXPECT_EQ(field("Version"), std::string(ZEV_VERSION) + "\n");
  EXPECT_EQ(field("Section"), "utils\n");
  EXPECT_EQ(field("Priority"), "optional\n");
  // Worked out from the programs by dpkg-shlibdeps, not written by hand.
  const std::string depends = field("Depends");
  EXPECT_NE(depends.find("libc6 (>= "), std::string::npos) << depends;
  // The C++ run-time is inside the programs where the build links it in:
  // then no package of it is needed.
  if (ZEV_RUNTIME_LINKED_IN) {
    EXPECT_EQ(depends.find("libstdc++"), std::string::npos) << depends;
    EXPECT_EQ(depends.find("libgcc"), std::string::npos) << depends;
  } else {
    // GCC's run-time, or clang's libc++ where the build was made with it.
    EXPECT_TRUE(depends.find("libstdc++6 (>= ") != std::string::npos ||
                depends.find("libc++1") != std::string::npos)
        << depends;
  }
  const std::string description = field("Description");
  EXPECT_EQ(description.substr(0, description.find('\n')),
            "batch-file creator and configuration program for the Zevrak file scanner");
  // The long description: lines of the folded form, paragraphs parted by " .".
  EXPECT_NE(description.find("\n Two interactive console programs for sysops"), std::string::npos)
      << description;
  EXPECT_NE(description.find("\n .\n Both keep the DOS text-mode dialogue"), std::string::npos)
      << description;
  EXPECT_NE(field("Maintainer").find('@'), std::string::npos);

  // Owner, mode and path of every entry.
  const Finished listed = runShell("dpkg-deb -c " + shellWord(deb));
  ASSERT_EQ(listed.status, 0) << listed.output;
  std::set<std::string> entries;
  std::istringstream lines(listed.output);
  for (std::string mode, owner, size, date, time, path; lines >> mode >> owner >> size >> date >> time >> path;)
    entries.insert(mode + " " + owner + " " + path);
  const std::set<std::string> expected = {
      "drwxr-xr-x root/root ./usr/",
      "drwxr-xr-x root/root ./usr/bin/",
      "-rwxr-xr-x root/root ./usr/bin/zevbatch",
      "-rwxr-xr-x root/root ./usr/bin/zevconf",
      "drwxr-xr-x root/root ./usr/share/",
      "drwxr-xr-x root/root ./usr/share/doc/",
      "drwxr-xr-x root/root ./usr/share/doc/zevrak-tools/",
      "-rw-r--r-- root/root ./usr/share/doc/zevrak-tools/LICENSE",
      "-rw-r--r-- root/root ./usr/share/doc/zevrak-tools/README.md",
      "-rw-r--r-- root/root ./usr/share/doc/zevrak-tools/changelog.gz",
      "-rw-r--r-- root/root ./usr/share/doc/zevrak-tools/copyright",
      "drwxr-xr-x root/root ./usr/share/man/",
      "drwxr-xr-x root/root ./usr/share/man/man1/",
      "-rw-r--r-- root/root ./usr/share/man/man1/zevbatch.1.gz",
      "-rw-r--r-- root/root ./usr/share/man/man1/zevconf.1.gz",
  };
  EXPECT_EQ(entries, expected) << listed.output;

  // The copyright file in the form Debian reads, holding the licence.
  TempDir unpacked;
  ASSERT_EQ(runShell("dpkg-deb -x " + shellWord(deb) + " " + shellWord(unpacked.path())).status, 0);
  const std::string copyright = unpacked.read("usr/share/doc/zevrak-tools/copyright");
  EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u)
      << copyright;
  EXPECT_NE(copyright.find("\nLicense: Expat\n MIT License\n .\n"), std::string::npos) << copyright;
  EXPECT_EQ(unpacked.read("usr/share/man/man1/zevconf.1.gz").substr(0, 2), "\x1f\x8b");
}

TEST_F(DebianPackage, LintianReportsNoError) {
  if (!haveProgram("lintian")) GTEST_SKIP() << "lintian is not installed (tools/install-deps installs it)";
  // Without this option lintian stops showing a tag after a few repeats, and the list of errors
  // could be incomplete.
  const Finished checked = runShell("lintian --no-tag-display-limit " + shellWord(deb));
  std::istringstream lines(checked.output);
  // A line is an error if "E: " stands at its start; for any other line rfind() gives npos and the
  // check passes.
  for (std::string line; std::getline(lines, line);) EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
  // Warnings and notes are shown, not failed on.
  std::cout << checked.output;
}

TEST_F(DebianPackage, TheUnpackedZevbatchRunsTheDeclinedRun) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir unpacked;
  // Extracts the files without installing the package, so this needs no root rights and leaves the
  // system's package database alone.
  const Finished extracted = runShell("dpkg-deb -x " + shellWord(deb) + " " + shellWord(unpacked.path()));
  ASSERT_EQ(extracted.status, 0) << extracted.output;
  TempDir work;
  // The program starts from the unpacked tree but works in a second folder, so nothing it does
  // there mixes with the package's files.
  expectDeclinedRun(unpacked / "usr/bin/zevbatch", work.path());
}

}  // namespace
}  // namespace zev::test
