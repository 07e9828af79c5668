#include "platform/unix/terminal_output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unix/wait_ready.hpp"

namespace zev {

int openTerminalAgain(int fd, int flags) {
  // PATH_MAX is not bound on every system; a terminal's name is short
  // (/dev/pts/123, /dev/ttys004), and a longer one is not opened again.
  char name[256];
  if (::ttyname_r(fd, name, sizeof name) != 0) return -1;
  const int opened = ::open(name, flags | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (opened < 0) return -1;  // not ours to open (another user's terminal)
  struct stat given {};
  struct stat again {};
  const int got = ::fcntl(opened, F_GETFL);
  if (::fstat(fd, &given) != 0 || ::fstat(opened, &again) != 0 || given.st_rdev != again.st_rdev ||
      got == -1 || (got & O_NONBLOCK) == 0 || opened > highestWaitableDescriptor()) {
    ::close(opened);
    return -1;
  }
  return opened;
}

TerminalOutput::TerminalOutput(int output, OutputNotes& notes, Descriptors descriptors)
    : writeFd_(output), isTerminal_(::isatty(output) == 1), notes_(notes) {
  // Without one of our own, output blocks until an ending is noted.
  if (isTerminal_ && descriptors == Descriptors::OwnWherePossible) {
    if (const int fd = openTerminalAgain(output, O_WRONLY); fd >= 0) {
      writeFd_ = fd;
      ownFd_ = true;
    }
  }
}

TerminalOutput::~TerminalOutput() {
  finish();
  if (ownFd_) ::close(writeFd_);
}

void TerminalOutput::failed(int error) {
  // EIO, EPIPE and the like: the terminal is gone. Nothing more is sent,
  // and the next key read ends the program as a hang-up does.
  error_ = error;
  dead_ = true;
}

void TerminalOutput::unwaitable() {
  // A descriptor past what the system's wait can take (select() on macOS
  // with too many files open).
  failed(EMFILE);
}

void TerminalOutput::boundWrites() {
  bounded_ = true;
  if (ownFd_) return;  // ours never blocks
  // The descriptor is shared with the shell: O_NONBLOCK on it is seen by
  // everyone who shares it, so it is set only for the last writes of an
  // ending, when nobody else uses the terminal, and taken off again by
  // finish().
  const int flags = ::fcntl(writeFd_, F_GETFL);
  if (flags == -1 || (flags & O_NONBLOCK) != 0) return;
  if (::fcntl(writeFd_, F_SETFL, flags | O_NONBLOCK) == 0) sharedFlags_ = flags;
}

void TerminalOutput::finish() {
  if (sharedFlags_ == -1) return;
  ::fcntl(writeFd_, F_SETFL, sharedFlags_);
  sharedFlags_ = -1;
}

void TerminalOutput::send(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size() && !dead_ && !stalled_) {
    // Asked before every write, not only at EINTR: a blocking write cut
    // short by a signal returns what it wrote, and the next one would block
    // again.
    if (!bounded_ && notes_.endingNoted()) boundWrites();
    const ssize_t n = ::write(writeFd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      notes_.takeNotes();
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      waitForOutput();
    } else {
      failed(n < 0 ? errno : EIO);
    }
  }
}

void TerminalOutput::sendOnce(std::string_view bytes) {
  if (dead_) return;
  if (!bounded_) boundWrites();
  [[maybe_unused]] const ssize_t n = ::write(writeFd_, bytes.data(), bytes.size());
}

void TerminalOutput::waitForOutput() {
  // The terminal has stopped reading for now. Without an ending the frame
  // waits for it as long as it takes, and for signals beside it: one that
  // ends the program cuts the wait short. With an ending noted the
  // terminal gets a moment to take the rest; after that the rest of this
  // frame and everything after it is dropped, and the program ends at once.
  const bool ending = notes_.endingNoted();
  WaitOn fds[2] = {{writeFd_, true}, {ending ? -1 : notes_.wakeFd(), false}};
  const WaitResult result = waitReady(fds, 2, ending ? kStalledOutputGraceMs : -1);
  if (result == WaitResult::TimedOut && ending) {
    stalled_ = true;
  } else if (result == WaitResult::Interrupted || fds[1].ready) {
    notes_.takeNotes();  // a signal came
  } else if (result == WaitResult::Unwaitable) {
    unwaitable();
  } else if (fds[0].closed) {
    failed(EBADF);
  }
  // Writable, an error or a hang-up: the next write tells which.
}

}  // namespace zev
