// Cases of a table that this machine cannot run (a program or a locale it
// lacks): each is noted and passed over, the others run, and the test then
// ends as skipped with every reason, so that the reason reaches the test
// command's summary instead of vanishing among the passed tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace zev::test {

class SkippedCases {
 public:
  void note(const std::string& why) { reasons_ += (reasons_.empty() ? "" : "; ") + why; }
  bool any() const { return !reasons_.empty(); }
  const std::string& reasons() const { return reasons_; }

 private:
  std::string reasons_;
};

}  // namespace zev::test

// Ends the test as skipped when a case was passed over; failures of the cases
// that ran still count.
#define ZEV_SKIP_IF_ANY(skipped) \
  if ((skipped).any()) GTEST_SKIP() << (skipped).reasons()
