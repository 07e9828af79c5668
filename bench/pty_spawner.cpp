// Starts the programs terminal_latency measures, so that their peak memory
// is their own. A child's ru_maxrss starts at the resident size of the
// process it was forked from (Linux keeps the high-water mark across exec),
// so the benchmark, which holds recorded screens, must not fork them
// itself: this small process, linked statically where that works, forks
// them instead.
//
//   pty_spawner FD
//
// FD is a stream socket. A request is a 4-byte length and then fields that
// each end in NUL: the terminal's name, the working folder, the number of
// arguments, the arguments, the number of variables, the variables. The
// answer is the child's pid and the monotonic clock read just before the
// fork (nanoseconds); once the child has ended, its wait status, user and
// system time (microseconds) and ru_maxrss follow, each 8 bytes.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool readAll(int fd, char* into, std::size_t n) {
  while (n > 0) {
    const ssize_t got = ::read(fd, into, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool writeAll(int fd, const void* from, std::size_t n) {
  const char* p = static_cast<const char*>(from);
  while (n > 0) {
    const ssize_t put = ::write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

// The next NUL-ended field of the request, or nullptr past its end.
char* field(char*& at, char* end) {
  if (at >= end) return nullptr;
  char* f = at;
  const void* nul = std::memchr(at, 0, static_cast<std::size_t>(end - at));
  if (nul == nullptr) return nullptr;
  at = static_cast<char*>(const_cast<void*>(nul)) + 1;
  return f;
}

constexpr int kMaxStrings = 64;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int sock = std::atoi(argv[1]);
  ::fcntl(sock, F_SETFD, FD_CLOEXEC);
  static char request[1 << 16];
  for (;;) {
    std::uint32_t length = 0;
    if (!readAll(sock, reinterpret_cast<char*>(&length), sizeof length)) return 0;
    if (length >= sizeof request || !readAll(sock, request, length)) return 2;
    char* at = request;
    char* const end = request + length;
    char* const slave = field(at, end);
    char* const folder = field(at, end);
    char* const argCount = field(at, end);
    if (slave == nullptr || folder == nullptr || argCount == nullptr) return 2;
    char* args[kMaxStrings + 1] = {};
    char* vars[kMaxStrings + 1] = {};
    const int nArgs = std::atoi(argCount);
    if (nArgs < 1 || nArgs > kMaxStrings) return 2;
    for (int i = 0; i < nArgs; ++i)
      if ((args[i] = field(at, end)) == nullptr) return 2;
    char* const varCount = field(at, end);
    const int nVars = varCount == nullptr ? -1 : std::atoi(varCount);
    if (nVars < 0 || nVars > kMaxStrings) return 2;
    for (int i = 0; i < nVars; ++i)
      if ((vars[i] = field(at, end)) == nullptr) return 2;

    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setsid();
      const int fd = ::open(slave, O_RDWR);
      if (fd < 0) ::_exit(127);
#ifdef TIOCSCTTY
      ::ioctl(fd, TIOCSCTTY, 0);
#endif
      ::dup2(fd, 0);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      if (fd > 2) ::close(fd);
      if (::chdir(folder) != 0) ::_exit(127);
      ::execve(args[0], args, vars);
      ::_exit(127);
    }
    const std::int64_t started[2] = {pid, static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec};
    if (!writeAll(sock, started, sizeof started)) return 2;
    if (pid < 0) continue;
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const std::int64_t ended[4] = {
        status, static_cast<std::int64_t>(usage.ru_utime.tv_sec) * 1000000 + usage.ru_utime.tv_usec,
        static_cast<std::int64_t>(usage.ru_stime.tv_sec) * 1000000 + usage.ru_stime.tv_usec,
        usage.ru_maxrss};
    if (!writeAll(sock, ended, sizeof ended)) return 2;
  }
}
