// A small tmpfs of its own for each test, so that filling it up or making it
// read-only harms nobody. Mounting needs root (or CAP_SYS_ADMIN) and Linux's
// mount(2); without them the test is skipped with a message saying so.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.hpp"

namespace zev::test {

class SmallDisk : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;

  // Takes every free byte into the file "filler", so that the next write
  // that needs room fails. Large blocks first, then single bytes: whatever
  // the file system's block size, nothing is left over.
  void fillUp() const;
  // False, with errno, where the disk cannot be made read-only.
  bool remountReadOnly() const;

  TempDir dir;
  std::string mountPoint;

 private:
  bool mounted_ = false;
};

}  // namespace zev::test
