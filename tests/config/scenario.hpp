// One zevconf in-process: a scripted keyboard, the kit the program runs on
// and one Configurator whose steps run on their own or as the whole program,
// over a fresh folder as the current directory with drive C: mapped to its
// folder "c". ConfigTest holds the one run most tests need; a test that
// needs a fresh one per case makes its own Scenario.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/configurator.hpp"
#include "kit/kit.hpp"
#include "platform/dos_files.hpp"
#include "tests/support/scripted_device.hpp"
#include "tests/support/temp_dir.hpp"

namespace zev::config::test {

using zev::test::ScriptedDevice;
using zev::test::TempDir;

// `dir` as the current directory, its folder "c" as drive C:.
inline dos::FileSystem filesWithDriveC(const TempDir& dir) {
  return dos::FileSystem(dir.path(),
                         [driveC = dir / "c"](const std::string& name) -> std::optional<std::string> {
                           if (name == "ZEV_DRIVE_C") return driveC;
                           return std::nullopt;
                         });
}

// Each settings file's save and the message it ends the program with when
// the file cannot be written; `file` is how a test spells the name on disk.
struct FailedSave {
  const char* file;
  void (Configurator::*save)();
  const char* message;
};
inline std::vector<FailedSave> failedSaves(const char* pathsFile, const char* netmailFile) {
  return {
      {pathsFile, &Configurator::savePathsFile, "Error accessing PATHS.ZEV !  - Program halted"},
      {netmailFile, &Configurator::saveNetmailFile, "Unable to access file NETMAIL.ZEV !!  - Program halted..."},
  };
}

struct Scenario {
  explicit Scenario(const dos::FileSystem& filesSeen, std::string_view keys = {})
      : files(filesSeen), device(keys) {}
  Scenario(const Scenario&) = delete;
  Scenario& operator=(const Scenario&) = delete;

  const dos::FileSystem& files;
  ScriptedDevice device;
  kit::Kit kit{device, kConfigKit};
  Configurator conf{kit, files};

  // Runs one step as the program would, returning the exit status.
  int step(const std::function<void()>& body) { return kit::runDialogue(kit, body); }
  // The whole program on its own kit, as zevconf runs it.
  int runProgram() { return runConfigurator(device, files); }

  // Every presented screen joined, to ask whether a text ever showed.
  std::string everythingShown() const {
    std::string all;
    for (const Screen& s : device.frames()) all += s.toString() + "\n----\n";
    return all;
  }
};

// Screen rows `first` to `last`, trailing blanks removed.
inline std::vector<std::string> rows(const Screen& s, int first, int last) {
  std::vector<std::string> out;
  for (int r = first; r <= last; ++r) out.push_back(s.trimmedRow(r));
  return out;
}

// The first screen row that reads `text` exactly, or 0.
inline int rowOf(const Screen& s, const std::string& text) {
  for (int r = 1; r <= kScreenRows; ++r)
    if (s.trimmedRow(r) == text) return r;
  return 0;
}

class ConfigTest : public ::testing::Test {
 protected:
  TempDir dir;
  dos::FileSystem files = filesWithDriveC(dir);
  Scenario scenario{files};
  // The parts of `scenario` that the tests use by name.
  ScriptedDevice& device = scenario.device;
  Configurator& conf = scenario.conf;

  int runStep(const std::function<void()>& body) { return scenario.step(body); }
  int runProgram() { return scenario.runProgram(); }
  std::string everythingShown() const { return scenario.everythingShown(); }

  // Whether "C:" reaches the folder "c": where drive letters are mapped
  // through the environment (filesWithDriveC maps it). On Windows C: is the
  // real drive, and a test that types "c:\..." has nothing of its own to
  // find there. Decided by the system the tests are built for, never by the
  // file layer under test: a fault there must fail these tests, not skip
  // them.
  static constexpr bool driveCIsTheTestFolder() {
#ifdef _WIN32
    return false;
#else
    return true;
#endif
  }
};

// Skips a test that types paths on drive C: where C: is the real drive.
#define ZEV_NEEDS_DRIVE_C_MAPPED()                                             \
  if (!driveCIsTheTestFolder()) GTEST_SKIP() << "C: is the real drive here, not the test folder"

}  // namespace zev::config::test
