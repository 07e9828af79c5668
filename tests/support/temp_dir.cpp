#include "tests/support/temp_dir.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zev::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "zevtest-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only fixtures must not stop the clean-up.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string TempDir::operator/(std::string_view relative) const {
  return (fs::path(path_) / fs::path(relative)).string();
}

void TempDir::write(std::string_view relative, std::string_view bytes, unsigned mode) const {
  const fs::path target = fs::path(path_) / fs::path(relative);
  fs::create_directories(target.parent_path());
  {
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  ::chmod(target.c_str(), mode);
}

void TempDir::mkdir(std::string_view relative) const {
  fs::create_directories(fs::path(path_) / fs::path(relative));
}

bool TempDir::exists(std::string_view relative) const {
  std::error_code ec;
  return fs::exists(fs::symlink_status(fs::path(path_) / fs::path(relative), ec));
}

std::string TempDir::read(std::string_view relative) const {
  std::ifstream in(fs::path(path_) / fs::path(relative), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace zev::test
