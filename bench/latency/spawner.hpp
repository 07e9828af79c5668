// The programs are forked by pty_spawner, a small process of its own, since
// a child's ru_maxrss starts at its forker's size. This is the benchmark's
// end of it, and what it can read of a program's memory while it runs.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "bench/latency/screens.hpp"

namespace zev::latency {

// Where a program's resident memory lies while it waits at its first
// screen, by mapping (a shared library's pages count in full where the
// program touched them). Only Linux has /proc/PID/smaps; elsewhere empty.
std::string residentByMapping(pid_t pid);

// The far end of the spawner's socket: requests go out, pids, start times
// and end reports come back.
class Spawner {
 public:
  bool start(const std::string& path);
  ~Spawner();
  int socket() const { return socket_; }

  // Starts `args` with `env` on the terminal `slave` in `folder`; gives the
  // pid and when the fork was.
  bool spawn(const std::string& slave, const std::string& folder, const std::vector<std::string>& args,
             const std::vector<std::string>& env, pid_t& pid, Clock::time_point& forked);

  struct Ended {
    int status = 0;
    double cpuUs = 0;
    double maxRssKiB = 0;
  };
  // Blocks until the last program started has ended.
  bool ended(Ended& e);

 private:
  bool readAll(char* into, std::size_t n);
  bool writeAll(const char* from, std::size_t n);

  int socket_ = -1;
  pid_t pid_ = -1;
};

}  // namespace zev::latency
