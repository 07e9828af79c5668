// The seed of a randomised test: ZEV_TEST_SEED when it is set (to run a
// failure again), a fresh one otherwise. Either way the seed is printed and
// recorded in the test's report, so that a failure names the run to repeat.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace zev::test {

inline std::uint64_t testSeed() {
  std::uint64_t seed = 0;
  if (const char* given = std::getenv("ZEV_TEST_SEED"); given != nullptr && *given != '\0') {
    seed = std::strtoull(given, nullptr, 0);
  } else {
    seed = (static_cast<std::uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}();
  }
  std::printf("[ seed     ] ZEV_TEST_SEED=%llu\n", static_cast<unsigned long long>(seed));
  std::fflush(stdout);
  ::testing::Test::RecordProperty("seed", std::to_string(seed));
  return seed;
}

}  // namespace zev::test
