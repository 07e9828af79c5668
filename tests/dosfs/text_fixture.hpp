// What the DOS text file tests share: a file system over a test folder, and
// the folder's entries as the host spells them.
#pragma once

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_files.hpp"
#include "tests/support/temp_dir.hpp"

namespace zev::dos {

// Drive C: is the folder itself where drives come from the environment.
inline FileSystem fileSystemIn(const test::TempDir& dir) {
  return FileSystem(dir.path(), [](const std::string& name) -> std::optional<std::string> {
    if (name == "ZEV_DRIVE_C") return std::string(".");
    return std::nullopt;
  });
}

// Every entry of a folder, hidden ones included, in byte order.
inline std::vector<std::string> entriesIn(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zev::dos
