// A fresh zevconf for each test: a temporary current directory (with drive C:
// mapped to its folder "c"), a scripted keyboard, and one Configurator whose
// steps can be run on their own or as the whole program.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/configurator.hpp"
#include "kit/kit.hpp"
#include "platform/dos_files.hpp"
#include "tests/support/scripted_device.hpp"
#include "tests/support/temp_dir.hpp"

namespace zev::config::test {

using zev::test::ScriptedDevice;
using zev::test::TempDir;

class ConfigTest : public ::testing::Test {
 protected:
  TempDir dir;
  dos::FileSystem files{dir.path(), [this](const std::string& name) -> std::optional<std::string> {
                          if (name == "ZEV_DRIVE_C") return dir / "c";
                          return std::nullopt;
                        }};
  ScriptedDevice device;
  kit::Kit kit{device, kit::Variant::Config};
  Configurator conf{kit, files};

  // Runs one step as the program would, returning the exit status.
  int runStep(const std::function<void()>& step) { return kit::runDialogue(kit, step); }
  // The whole program on its own kit, as zevconf runs it.
  int runProgram() { return runConfigurator(device, files); }

  // Every presented screen joined, to ask whether a text ever showed.
  std::string everythingShown() const {
    std::string all;
    for (const Screen& s : device.frames()) all += s.toString() + "\n----\n";
    return all;
  }
  static std::vector<std::string> rows(const Screen& s, int first, int last) {
    std::vector<std::string> out;
    for (int r = first; r <= last; ++r) out.push_back(s.trimmedRow(r));
    return out;
  }
  // The first screen row that reads `text` exactly, or 0.
  static int rowOf(const Screen& s, const std::string& text) {
    for (int r = 1; r <= kScreenRows; ++r)
      if (s.trimmedRow(r) == text) return r;
    return 0;
  }
};

}  // namespace zev::config::test
