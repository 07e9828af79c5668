// A fresh folder per test, removed afterwards, with small helpers to lay out
// fixture files and read them back byte for byte.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zev::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view relative) const;

  // Writes `bytes` to the relative path, making folders on the way.
  void write(std::string_view relative, std::string_view bytes, unsigned mode = 0644) const;
  void mkdir(std::string_view relative) const;
  bool exists(std::string_view relative) const;
  // The file's bytes; the empty string for a missing file.
  std::string read(std::string_view relative) const;

 private:
  std::string path_;
};

// The names in `folder`, dot-files included (where a leftover temporary file
// would hide), in byte order.
std::vector<std::string> entriesIn(const std::string& folder);

}  // namespace zev::test
