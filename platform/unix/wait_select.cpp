#include <fcntl.h>
#include <sys/select.h>

#include <cerrno>

#include "platform/unix/wait_ready.hpp"

namespace zev {

WaitResult waitReady(WaitOn* entries, std::size_t count, int timeoutMs) {
  fd_set readable;
  fd_set writable;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  int highest = -1;
  for (std::size_t i = 0; i < count; ++i) {
    WaitOn& entry = entries[i];
    entry.ready = entry.closed = false;
    if (entry.fd < 0) continue;
    // An fd_set has room for FD_SETSIZE descriptors; FD_SET past it writes
    // beyond the set. Such a descriptor cannot be waited on at all.
    if (entry.fd >= FD_SETSIZE) return WaitResult::Unwaitable;
    FD_SET(entry.fd, entry.forWriting ? &writable : &readable);
    if (entry.fd > highest) highest = entry.fd;
  }
  timeval timeout{timeoutMs / 1000, static_cast<suseconds_t>(timeoutMs % 1000) * 1000};
  const int n = ::select(highest + 1, &readable, &writable, nullptr, timeoutMs < 0 ? nullptr : &timeout);
  if (n < 0 && errno == EBADF) {
    // select() does not say which one: poll()'s POLLNVAL, found by hand.
    bool any = false;
    for (std::size_t i = 0; i < count; ++i) {
      if (entries[i].fd >= 0 && ::fcntl(entries[i].fd, F_GETFD) == -1 && errno == EBADF)
        entries[i].closed = any = true;
    }
    return any ? WaitResult::Ready : WaitResult::Unwaitable;
  }
  if (n < 0) return errno == EINTR ? WaitResult::Interrupted : WaitResult::Unwaitable;
  if (n == 0) return WaitResult::TimedOut;
  for (std::size_t i = 0; i < count; ++i) {
    const WaitOn& entry = entries[i];
    if (entry.fd < 0) continue;
    // A hang-up or an error shows as readable (writable): the next read
    // (write) tells which.
    entries[i].ready = FD_ISSET(entry.fd, entry.forWriting ? &writable : &readable);
  }
  return WaitResult::Ready;
}

int highestWaitableDescriptor() { return FD_SETSIZE - 1; }

}  // namespace zev
