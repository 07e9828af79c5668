#include "platform/unix/signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/terminal_writer.hpp"

namespace zev {

namespace {

// Everything a handler touches is a lock-free atomic flag or a plain value
// written before the handlers are installed.
volatile std::sig_atomic_t gInterrupts = 0;
volatile std::sig_atomic_t gTerminateBy = 0;
volatile std::sig_atomic_t gResized = 0;
volatile std::sig_atomic_t gSuspend = 0;
volatile std::sig_atomic_t gResumed = 0;
int gWakeRead = -1;
int gWakeWrite = -1;

volatile std::sig_atomic_t gEmergencyArmed = 0;
int gEmergencyInput = -1;
int gEmergencyOutput = -1;
bool gEmergencyHasModes = false;
termios gEmergencyModes{};

constexpr std::array<int, 7> kWatched = {SIGINT, SIGTERM, SIGHUP, SIGQUIT,
                                         SIGWINCH, SIGTSTP, SIGCONT};
constexpr std::array<int, 5> kCrashes = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

struct SavedAction {
  int signo;
  struct sigaction action;
};
std::array<SavedAction, kWatched.size() + kCrashes.size() + 1> gSaved{};
std::size_t gSavedCount = 0;
bool gInstalled = false;

// A stack overflow is a SIGSEGV too: its handler needs a stack of its own.
alignas(16) char gCrashStack[64 * 1024];
bool gCrashStackOurs = false;

void wake() {
  const int saved = errno;
  const char byte = 0;
  // A full pipe already wakes the reader; the byte may be dropped.
  [[maybe_unused]] const ssize_t n = ::write(gWakeWrite, &byte, 1);
  errno = saved;
}

void onSignal(int signo) {
  switch (signo) {
    case SIGINT: gInterrupts = gInterrupts + 1; break;
    case SIGTERM:
    case SIGHUP:
    case SIGQUIT:
      if (gTerminateBy == 0) gTerminateBy = signo;
      break;
    case SIGWINCH: gResized = 1; break;
    case SIGTSTP: gSuspend = 1; break;
    case SIGCONT: gResumed = 1; break;
    default: break;
  }
  wake();
}

const struct sigaction* savedActionOf(int signo) {
  for (std::size_t i = 0; i < gSavedCount; ++i)
    if (gSaved[i].signo == signo) return &gSaved[i].action;
  return nullptr;
}

void onCrash(int signo) {
  if (gEmergencyArmed != 0) {
    gEmergencyArmed = 0;
    if (gEmergencyOutput >= 0) {
      [[maybe_unused]] const ssize_t n = ::write(gEmergencyOutput, TerminalWriter::kEmergencyReset,
                                                 sizeof TerminalWriter::kEmergencyReset - 1);
    }
    if (gEmergencyHasModes) ::tcsetattr(gEmergencyInput, TCSANOW, &gEmergencyModes);
  }
  // Raised again under what was there before us (the default action, or a
  // sanitizer's report); it is delivered once this handler returns, and a
  // fault simply happens again.
  const struct sigaction* previous = savedActionOf(signo);
  if (previous != nullptr)
    ::sigaction(signo, previous, nullptr);
  else
    ::signal(signo, SIG_DFL);
  ::raise(signo);
}

void install(int signo, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  SavedAction& saved = gSaved[gSavedCount++];
  saved.signo = signo;
  ::sigaction(signo, &action, &saved.action);
}

}  // namespace

SignalWatch::SignalWatch() {
  if (gInstalled) return;
  gInterrupts = 0;
  gTerminateBy = 0;
  gResized = 0;
  gSuspend = 0;
  gResumed = 0;
  int fds[2];
  if (::pipe(fds) == 0) {
    for (const int fd : fds) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    gWakeRead = fds[0];
    gWakeWrite = fds[1];
  }
  gSavedCount = 0;
  // No SA_RESTART: a key read blocked in poll() returns at once.
  for (const int signo : kWatched) install(signo, onSignal, 0);
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t ours{};
    ours.ss_sp = gCrashStack;
    ours.ss_size = sizeof gCrashStack;
    gCrashStackOurs = ::sigaltstack(&ours, nullptr) == 0;
  }
  for (const int signo : kCrashes) install(signo, onCrash, SA_ONSTACK);
  // A hung-up output reports EPIPE instead of killing the program mid-frame.
  install(SIGPIPE, SIG_IGN, 0);
  gInstalled = true;
  installed_ = true;
}

SignalWatch::~SignalWatch() {
  if (!installed_) return;
  for (std::size_t i = 0; i < gSavedCount; ++i)
    ::sigaction(gSaved[i].signo, &gSaved[i].action, nullptr);
  gSavedCount = 0;
  ::close(gWakeRead);
  ::close(gWakeWrite);
  gWakeRead = gWakeWrite = -1;
  if (gCrashStackOurs) {
    stack_t none{};
    none.ss_flags = SS_DISABLE;
    ::sigaltstack(&none, nullptr);
    gCrashStackOurs = false;
  }
  gInstalled = false;
  disarmEmergencyRestore();
}

int SignalWatch::wakeFd() const { return gWakeRead; }

PendingSignals SignalWatch::take() {
  char drain[64];
  while (gWakeRead >= 0 && ::read(gWakeRead, drain, sizeof drain) > 0) {
  }
  PendingSignals pending;
  // Each note is read and cleared as one step per flag; a signal between two
  // steps stays noted (and its pipe byte wakes the next poll).
  pending.interrupts = gInterrupts;
  gInterrupts = gInterrupts - pending.interrupts;
  pending.terminateBy = gTerminateBy;
  pending.resized = gResized != 0;
  gResized = 0;
  pending.suspend = gSuspend != 0;
  gSuspend = 0;
  pending.resumed = gResumed != 0;
  gResumed = 0;
  // An ending asked for from outside stays asked for: every later read ends too.
  return pending;
}

void SignalWatch::suspendProcess() {
  struct sigaction ours {};
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  ::sigaction(SIGTSTP, &deflt, &ours);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGTSTP);
  sigset_t before;
  ::sigprocmask(SIG_UNBLOCK, &unblock, &before);
  ::raise(SIGTSTP);  // stops here until SIGCONT
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  ::sigaction(SIGTSTP, &ours, nullptr);
}

void SignalWatch::armEmergencyRestore(int inputFd, const termios* modes, int outputFd) {
  gEmergencyArmed = 0;
  gEmergencyInput = inputFd;
  gEmergencyOutput = outputFd;
  gEmergencyHasModes = modes != nullptr;
  if (modes != nullptr) gEmergencyModes = *modes;
  gEmergencyArmed = 1;
}

void SignalWatch::disarmEmergencyRestore() {
  gEmergencyArmed = 0;
  gEmergencyHasModes = false;
}

}  // namespace zev
