// One zevbatch run in-process: scripted keys, a fresh folder as the current
// directory, drive letters mapped through a fake environment, and the screens
// the user saw read back afterwards.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "batch/creator.hpp"
#include "platform/dos_files.hpp"
#include "tests/support/scripted_device.hpp"
#include "tests/support/temp_dir.hpp"

namespace zev::test {

// Both welcome pauses, then Y to the opening question.
inline constexpr std::string_view kOpen = "  Y";

// Y at the review, the batch-file name, and the key for the pause after saving.
inline std::string writeTo(std::string_view name) {
  std::string keys = "Y";
  keys.append(name).append("\r ");
  return keys;
}

// Window row n is screen row n + 2.
constexpr int screenRow(int windowRow) { return windowRow + 2; }

// The screen row that holds `text`, or 0.
inline int rowHolding(const Screen& screen, std::string_view text) {
  for (int row = 1; row <= kScreenRows; ++row)
    if (screen.rowText(row).find(text) != std::string::npos) return row;
  return 0;
}

struct Scenario {
  TempDir dir;
  std::map<std::string, std::string> environment;
  ScriptedDevice device;
  int status = -1;

  int run(std::string_view keys = {}) {
    device.type(keys);
    const dos::FileSystem files(dir.path(),
                                [this](const std::string& name) -> std::optional<std::string> {
                                  const auto found = environment.find(name);
                                  if (found == environment.end()) return std::nullopt;
                                  return found->second;
                                });
    status = batch::runCreator(device, files);
    return status;
  }

  const Screen& last() const { return device.lastFrame(); }
  std::string windowRow(int row) const { return last().trimmedRow(screenRow(row)); }

  // The first screen presented with a row that shows `text`, or nullptr.
  const Screen* frameShowing(std::string_view text) const {
    for (const Screen& frame : device.frames())
      if (rowHolding(frame, text) != 0) return &frame;
    return nullptr;
  }

  bool anyFrameShows(std::string_view text) const { return frameShowing(text) != nullptr; }
};

inline constexpr std::string_view kThankYou = "Thank you for using Zevrak Batch-File Creator !";

}  // namespace zev::test
