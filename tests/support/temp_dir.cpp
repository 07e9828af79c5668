/*
 * Gives a test a private folder under the system's temporary directory and deletes it with the
 * object. The constructor fixes path_, and the other members resolve relative names against it.
 * Failing to make a folder or set a mode throws, whereas the destructor collects its errors in an
 * error_code.
 */
#include "tests/support/temp_dir.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace zev::test {

namespace fs = std::filesystem;

// The standard library alone, so that the same fixtures serve the Windows
// build: there a mode without write bits sets the read-only attribute.
TempDir::TempDir() {
  const fs::path base = fs::temp_directory_path();
  std::random_device seed;
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined; the second draw
  // fills the low half.
  std::mt19937_64 generator((std::uint64_t{seed()} << 32) ^ seed());
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "zevtest-";
    // sizeof counts the closing NUL, so the index runs from 0 to 35.
    for (int i = 0; i < 8; ++i) name.push_back(kLetters[generator() % (sizeof kLetters - 1)]);
    const fs::path candidate = base / name;
    // create_directory is false for a folder that is already there: another
    // test's, never shared.
    if (fs::create_directory(candidate)) {
      fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace);
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("no fresh temporary folder");
}

TempDir::~TempDir() {
  // With an error_code a failed clean-up does not throw out of the destructor. The walk enters a
  // folder on the increment, after that folder's permissions were widened, so an unreadable one
  // can still be listed.
  std::error_code ec;
  // Read-only fixtures must not stop the clean-up.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string TempDir::operator/(std::string_view relative) const {
  return (fs::path(path_) / fs::path(relative)).make_preferred().string();
}

void TempDir::write(std::string_view relative, std::string_view bytes, unsigned mode) const {
  const fs::path target = fs::path(path_) / fs::path(relative);
  fs::create_directories(target.parent_path());
  {
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // Comes after the inner block has closed the stream, so a mode such as 0444 does not hinder the
  // writing.
  fs::permissions(target, static_cast<fs::perms>(mode & 07777), fs::perm_options::replace);
}

void TempDir::mkdir(std::string_view relative) const {
  fs::create_directories(fs::path(path_) / fs::path(relative));
}

bool TempDir::exists(std::string_view relative) const {
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link counts as present.
  return fs::exists(fs::symlink_status(fs::path(path_) / fs::path(relative), ec));
}

std::string TempDir::read(std::string_view relative) const {
  std::ifstream in(fs::path(path_) / fs::path(relative), std::ios::binary);
  if (!in) return {};
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> entriesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zev::test
