// Waits until a descriptor can be read (or written), a signal comes, or a
// timeout passes. The terminal device waits only through here, so that the
// system call behind it is chosen once: poll() where it works on terminals,
// select() where it does not (macOS answers poll() on a terminal with
// POLLNVAL, which would read as a dead terminal at the first question).
#pragma once

#include <cstddef>

namespace zev {

struct WaitOn {
  int fd = -1;              // -1: not waited on
  bool forWriting = false;  // writable instead of readable
  // Set by waitReady: the descriptor is readable (or writable), or has an
  // error or a hang-up that the next read (or write) will tell about ...
  bool ready = false;
  // ... or it is not an open descriptor at all.
  bool closed = false;
};

enum class WaitResult {
  Ready,       // at least one entry is ready or closed
  TimedOut,    // the timeout passed first
  Interrupted, // a signal came (EINTR)
  Unwaitable,  // a descriptor the system call cannot take (past select()'s FD_SETSIZE)
};

// Waits on `entries` for at most `timeoutMs` milliseconds (-1: no limit, 0:
// only looks). Every entry's `ready` and `closed` are set anew.
WaitResult waitReady(WaitOn* entries, std::size_t count, int timeoutMs);

// The highest descriptor waitReady can take.
int highestWaitableDescriptor();

}  // namespace zev
