/*
 * Talks to the helper process that does the forking, over one socket pair made in start(). spawn()
 * sends a request and reads back a pid and a start time; ended() reads the report on that
 * program's end. The replies carry no tag, so each successful spawn() needs its ended() before the
 * next spawn(), or the old report would be read as a pid.
 */
#include "bench/latency/spawner.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace zev::latency {

std::string residentByMapping(pid_t pid) {
#ifdef __linux__
  std::FILE* in = std::fopen(("/proc/" + std::to_string(pid) + "/smaps").c_str(), "r");
  if (in == nullptr) return {};
  std::vector<std::pair<std::string, long>> sizes;
  std::string current = "[anon]";
  char line[4096];
  long total = 0;
  while (std::fgets(line, sizeof line, in) != nullptr) {
    long kib = 0;
    if (std::sscanf(line, "Rss: %ld kB", &kib) == 1) {
      total += kib;
      // A file is often mapped in several pieces, so sizes are summed by path.
      auto it = std::find_if(sizes.begin(), sizes.end(), [&](const auto& e) { return e.first == current; });
      if (it == sizes.end()) sizes.emplace_back(current, kib);
      else it->second += kib;
      continue;
    }
    // A mapping's head: "start-end perms offset dev inode [path]".
    unsigned long from = 0, to = 0;
    char perms[8];
    int pathAt = 0;
    // Only the first three fields are counted in the result, so pathAt shows whether the line
    // matched up to the path. A line such as "Size: 4 kB" fails at the first number and leaves the
    // current mapping alone.
    if (std::sscanf(line, "%lx-%lx %7s %*s %*s %*s %n", &from, &to, perms, &pathAt) >= 3 && pathAt > 0) {
      std::string path = line + pathAt;
      while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.pop_back();
      current = path.empty() ? "[anon]" : path;
    }
  }
  std::fclose(in);
  std::sort(sizes.begin(), sizes.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string out = "    resident at the first screen: " + std::to_string(total) + " KiB\n";
  for (std::size_t i = 0; i < sizes.size() && i < 10; ++i) {
    if (sizes[i].second == 0) break;
    char row[600];
    std::snprintf(row, sizeof row, "    %6ld KiB  %s\n", sizes[i].second, sizes[i].first.c_str());
    out += row;
  }
  return out;
#else
  (void)pid;
  return {};
#endif
}

bool Spawner::start(const std::string& path) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::close(fds[0]);
    ::fcntl(fds[1], F_SETFD, 0);
    // The child's end stays open across exec once its close-on-exec flag is cleared, and its
    // number goes along as the first argument.
    const std::string fd = std::to_string(fds[1]);
    ::execl(path.c_str(), path.c_str(), fd.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  socket_ = fds[0];
  pid_ = pid;
  return true;
}

Spawner::~Spawner() {
  // Closing comes first: it gives the helper an end of file, while waiting first could hang on a
  // helper that still waits for requests.
  if (socket_ >= 0) ::close(socket_);
  if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

bool Spawner::spawn(const std::string& slave, const std::string& folder,
                    const std::vector<std::string>& args, const std::vector<std::string>& env,
                    pid_t& pid, Clock::time_point& forked) {
  std::string request;
  const auto put = [&request](const std::string& f) {
    request += f;
    request.push_back('\0');
  };
  // Each field ends in a NUL, and the counts tell where the arguments stop and the environment
  // starts. The arguments "ls" and "-l" go as "2", "ls", "-l": 2 + 3 + 3 = 8 bytes. The length put
  // in front does not count itself.
  put(slave);
  put(folder);
  put(std::to_string(args.size()));
  for (const std::string& a : args) put(a);
  put(std::to_string(env.size()));
  for (const std::string& e : env) put(e);
  const auto length = static_cast<std::uint32_t>(request.size());
  request.insert(0, reinterpret_cast<const char*>(&length), sizeof length);
  if (!writeAll(request.data(), request.size())) return false;
  std::int64_t started[2];
  if (!readAll(reinterpret_cast<char*>(started), sizeof started) || started[0] <= 0) return false;
  pid = static_cast<pid_t>(started[0]);
  forked = Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(started[1])));
  return true;
}

bool Spawner::ended(Ended& e) {
  std::int64_t report[4];
  if (!readAll(reinterpret_cast<char*>(report), sizeof report)) return false;
  e.status = static_cast<int>(report[0]);
  e.cpuUs = static_cast<double>(report[1] + report[2]);
  e.maxRssKiB = static_cast<double>(report[3]);
  return true;
}

bool Spawner::readAll(char* into, std::size_t n) {
  while (n > 0) {
    const ssize_t got = ::read(socket_, into, n);
    if (got < 0 && errno == EINTR) continue;
    // An end of file partway through is a failure too, so a caller never uses half a reply.
    if (got <= 0) return false;
    into += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool Spawner::writeAll(const char* from, std::size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(socket_, from, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    from += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}


}  // namespace zev::latency
