// Test names for table cases, made from the words that say what a case is
// ("a read-only file" runs as .../AReadOnlyFile), so that a failure or a
// --gtest_filter names the case rather than its place in the table.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace zev::test {

inline std::string caseName(std::string_view what) {
  std::string name;
  bool wordStart = true;
  for (const char c : what) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      wordStart = true;
      continue;
    }
    name.push_back(wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
    wordStart = false;
  }
  return name.empty() ? "Unnamed" : name;
}

// For INSTANTIATE_TEST_SUITE_P, over parameters that have a `what`.
struct NamedByWhat {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return caseName(info.param.what);
  }
};

}  // namespace zev::test
