/*
 * Waits through poll() on at most four descriptors, turning its answer back into each entry's
 * flags.
 */
#include <poll.h>

#include <cerrno>
#include <climits>

#include "platform/unix/wait_ready.hpp"

namespace zev {

WaitResult waitReady(WaitOn* entries, std::size_t count, int timeoutMs) {
  constexpr std::size_t kMost = 4;
  pollfd fds[kMost] = {};
  if (count > kMost) return WaitResult::Unwaitable;
  for (std::size_t i = 0; i < count; ++i) {
    // Cleared before the wait, so a timeout or signal leaves no old flag set.
    entries[i].ready = entries[i].closed = false;
    // poll() skips a negative descriptor, which is what -1 means here too.
    fds[i] = {entries[i].fd, static_cast<short>(entries[i].forWriting ? POLLOUT : POLLIN), 0};
  }
  const int n = ::poll(fds, static_cast<nfds_t>(count), timeoutMs);
  if (n < 0) return errno == EINTR ? WaitResult::Interrupted : WaitResult::Unwaitable;
  if (n == 0) return WaitResult::TimedOut;
  for (std::size_t i = 0; i < count; ++i) {
    entries[i].closed = (fds[i].revents & POLLNVAL) != 0;
    // POLLERR and POLLHUP arrive unasked, so any bit but POLLNVAL counts as ready.
    entries[i].ready = !entries[i].closed && fds[i].revents != 0;
  }
  return WaitResult::Ready;
}

// poll() takes a list, not a bit set, so descriptor numbers need no cap.
int highestWaitableDescriptor() { return INT_MAX; }

}  // namespace zev
