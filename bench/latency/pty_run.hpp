// One run on a pseudo-terminal: a program (or a peer) started on it, each
// step's keys sent once the screen before is whole and the terminal has been
// quiet for a moment, as a person types, and the time until the model shows
// the recorded screen. The clock is read as read() returns, and the model's
// work comes after it. It waits in poll(), never spins, pins nothing.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "bench/latency/recording.hpp"
#include "bench/latency/spawner.hpp"

namespace zev::latency {

struct Variant {
  std::string label;
  std::string batch;
  std::string config;
  std::string peer;  // set for the ncurses peer and the floor
  bool floor = false;  // the peer reads the floor's file
};

struct RunResult {
  bool ok = false;
  std::string error;
  double startUs = 0;
  std::vector<double> answerUs, typedUs, enterUs;
  double pasteUs = 0;
  double cpuUs = 0;
  double maxRssKiB = 0;
  std::string maps;
};

struct Options {
  int samples = 60;
  int warmup = 2;
  int pasteSamples = 3;
  int gapMs = 5;
  double keyTimeoutS = 10;
  double pasteTimeoutS = 240;
  unsigned seed = 0;
  bool seedGiven = false;
  bool paste = true;
  bool verbose = false;
  bool maps = false;
};

class PtyRun {
 public:
  PtyRun(Spawner& spawner, const Variant& variant, const Recorded& rec, const std::string& folder,
         const Options& options)
      : spawner_(spawner), variant_(variant), rec_(rec), folder_(folder), options_(options) {}

  RunResult go();

 private:
  bool spawn(RunResult& result);
  // Reads what is there and feeds the model. `at` is when the last read
  // returned.
  void readSome(Clock::time_point& at);
  void writeSome();
  bool takeEnd();
  // Sends what is pending and waits until the model shows `screen` (or,
  // without one, until everything is sent and the terminal is quiet).
  bool waitFor(const std::optional<Expected>& screen, Clock::time_point deadline,
               RunResult& result, const char* what);
  // One wait in poll(), for `waitMs` at most, and what came of it.
  enum class Polled : unsigned char { Quiet, Something, SpawnerGone };
  Polled pollOnce(int waitMs, bool allSent);
  // Waits until nothing has come for `ms` milliseconds.
  void quiet(int ms);
  // Waits for the end (killing a program that does not come to it) and
  // takes its status, CPU time and peak memory.
  RunResult& finish(RunResult& result);
  void awaitEnd(RunResult& result);

  Spawner& spawner_;
  const Variant& variant_;
  const Recorded& rec_;
  const std::string& folder_;
  const Options& options_;
  std::string work_;
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  Spawner::Ended end_;
  Clock::time_point started_, done_;
  zev::test::VtModel terminal_ = xtermModel();
  std::array<char, 65536> buffer_{};
  std::string pending_;
  std::size_t written_ = 0;
  bool last_ = false;
};

}  // namespace zev::latency
