#include <fcntl.h>
#include <sys/select.h>

#include <cerrno>

#include "platform/unix/wait_ready.hpp"

namespace zev {

namespace {

struct Sets {
  fd_set readable;
  fd_set writable;
  int highest = -1;  // select() looks at the descriptors below highest + 1
};

// The sets for `entries`; false when one cannot be waited on at all.
bool fillSets(WaitOn* entries, std::size_t count, Sets& sets) {
  FD_ZERO(&sets.readable);
  FD_ZERO(&sets.writable);
  for (std::size_t i = 0; i < count; ++i) {
    WaitOn& entry = entries[i];
    entry.ready = entry.closed = false;
    if (entry.fd < 0) continue;
    // An fd_set has room for FD_SETSIZE descriptors; FD_SET past it writes
    // beyond the set.
    if (entry.fd >= FD_SETSIZE) return false;
    FD_SET(entry.fd, entry.forWriting ? &sets.writable : &sets.readable);
    if (entry.fd > sets.highest) sets.highest = entry.fd;
  }
  return true;
}

// select() does not say which descriptor is not open: poll()'s POLLNVAL,
// found by hand.
WaitResult findClosed(WaitOn* entries, std::size_t count) {
  bool any = false;
  for (std::size_t i = 0; i < count; ++i) {
    if (entries[i].fd >= 0 && ::fcntl(entries[i].fd, F_GETFD) == -1 && errno == EBADF)
      entries[i].closed = any = true;
  }
  return any ? WaitResult::Ready : WaitResult::Unwaitable;
}

}  // namespace

WaitResult waitReady(WaitOn* entries, std::size_t count, int timeoutMs) {
  Sets sets;
  if (!fillSets(entries, count, sets)) return WaitResult::Unwaitable;
  timeval timeout{timeoutMs / 1000, static_cast<suseconds_t>(timeoutMs % 1000) * 1000};
  const int n = ::select(sets.highest + 1, &sets.readable, &sets.writable, nullptr,
                         timeoutMs < 0 ? nullptr : &timeout);
  if (n < 0 && errno == EBADF) return findClosed(entries, count);
  if (n < 0) return errno == EINTR ? WaitResult::Interrupted : WaitResult::Unwaitable;
  if (n == 0) return WaitResult::TimedOut;
  for (std::size_t i = 0; i < count; ++i) {
    WaitOn& entry = entries[i];
    // A hang-up or an error shows as readable (writable): the next read
    // (write) tells which.
    entry.ready = entry.fd >= 0 && FD_ISSET(entry.fd, entry.forWriting ? &sets.writable : &sets.readable);
  }
  return WaitResult::Ready;
}

int highestWaitableDescriptor() { return FD_SETSIZE - 1; }

}  // namespace zev
