#include "platform/unix/signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace zev {

namespace {

// A handler may only touch lock-free atomics: anything else can be seen
// half-written by a handler that interrupts the store.
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

std::atomic<int> gInterrupts{0};
std::atomic<int> gTerminateBy{0};
std::atomic<bool> gResized{false};
std::atomic<bool> gSuspend{false};
std::atomic<bool> gResumed{false};
std::atomic<int> gWakeWrite{-1};
int gWakeRead = -1;  // never read by a handler

// The emergency restore's values are plain: they are written while the
// restore is disarmed, and the release store that arms it orders them
// before it, so a handler that sees it armed (acquire) sees them whole.
std::atomic<bool> gEmergencyArmed{false};
int gEmergencyInput = -1;
int gEmergencyOutput = -1;
bool gEmergencyHasModes = false;
termios gEmergencyModes{};
const char* gEmergencyReset = nullptr;
std::size_t gEmergencyResetSize = 0;

constexpr std::array<int, 4> kNoted = {SIGINT, SIGWINCH, SIGTSTP, SIGCONT};
// Every signal whose default action ends the process without a fault: they
// end the program the orderly way, like SIGTERM. The real-time signals are
// added at run time (SIGRTMIN is not a constant).
constexpr int kEndings[] = {
    SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};
// Faults, and the signals that stand for one: the process cannot go on, so
// the terminal is restored on the spot and the signal raised again.
constexpr std::array<int, 7> kCrashes = {SIGSEGV, SIGBUS, SIGFPE, SIGILL,
                                         SIGABRT, SIGTRAP, SIGSYS};
// A hung-up output reports EPIPE instead of killing the program mid-frame;
// a file-size limit fails the write (EFBIG) instead of killing the program
// mid-line, and the file layer takes the write back as on a full disk.
constexpr std::array<int, 2> kIgnored = {SIGPIPE, SIGXFSZ};

struct SavedAction {
  int signo;
  void (*ours)(int);
  struct sigaction action;
};
std::array<SavedAction, 96> gSaved{};
std::size_t gSavedCount = 0;
bool gInstalled = false;

// A stack overflow is a SIGSEGV too: its handler needs a stack of its own.
alignas(16) char gCrashStack[64 * 1024];
bool gCrashStackOurs = false;

void wake() {
  const int saved = errno;
  const char byte = 0;
  // A full pipe already wakes the reader; the byte may be dropped.
  [[maybe_unused]] const ssize_t n = ::write(gWakeWrite.load(), &byte, 1);
  errno = saved;
}

void onSignal(int signo) {
  switch (signo) {
    case SIGINT: gInterrupts.fetch_add(1); break;
    case SIGWINCH: gResized.store(true); break;
    case SIGTSTP: gSuspend.store(true); break;
    case SIGCONT: gResumed.store(true); break;
    default: {
      // Only the first ending counts: its number is the exit status.
      int none = 0;
      gTerminateBy.compare_exchange_strong(none, signo);
      break;
    }
  }
  wake();
}

const struct sigaction* savedActionOf(int signo) {
  for (std::size_t i = 0; i < gSavedCount; ++i)
    if (gSaved[i].signo == signo) return &gSaved[i].action;
  return nullptr;
}

void onCrash(int signo) {
  if (gEmergencyArmed.exchange(false, std::memory_order_acquire)) {
    if (gEmergencyOutput >= 0 && gEmergencyReset != nullptr) {
      [[maybe_unused]] const ssize_t n =
          ::write(gEmergencyOutput, gEmergencyReset, gEmergencyResetSize);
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
  if (gSavedCount == gSaved.size()) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  SavedAction& saved = gSaved[gSavedCount];
  saved.signo = signo;
  saved.ours = handler;
  if (::sigaction(signo, &action, &saved.action) == 0) ++gSavedCount;
}

}  // namespace

SignalWatch::SignalWatch() {
  if (gInstalled) return;
  gInterrupts.store(0);
  gTerminateBy.store(0);
  gResized.store(false);
  gSuspend.store(false);
  gResumed.store(false);
  int fds[2];
  if (::pipe(fds) == 0) {
    for (const int fd : fds) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    gWakeRead = fds[0];
    gWakeWrite.store(fds[1]);
  }
  gSavedCount = 0;
  // No SA_RESTART: a key read blocked in poll() returns at once.
  for (const int signo : kNoted) install(signo, onSignal, 0);
  for (const int signo : kEndings) install(signo, onSignal, 0);
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) install(signo, onSignal, 0);
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t ours{};
    ours.ss_sp = gCrashStack;
    ours.ss_size = sizeof gCrashStack;
    gCrashStackOurs = ::sigaltstack(&ours, nullptr) == 0;
  }
  for (const int signo : kCrashes) install(signo, onCrash, SA_ONSTACK);
  for (const int signo : kIgnored) install(signo, SIG_IGN, 0);
  gInstalled = true;
  installed_ = true;
}

SignalWatch::~SignalWatch() {
  if (!installed_) return;
  // Whoever replaced one of our handlers meanwhile keeps theirs.
  for (std::size_t i = 0; i < gSavedCount; ++i) {
    struct sigaction now {};
    if (::sigaction(gSaved[i].signo, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 &&
        now.sa_handler == gSaved[i].ours)
      ::sigaction(gSaved[i].signo, &gSaved[i].action, nullptr);
  }
  gSavedCount = 0;
  const int wakeWrite = gWakeWrite.exchange(-1);
  ::close(gWakeRead);
  ::close(wakeWrite);
  gWakeRead = -1;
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
  // The pipe first, the notes after: a signal in between leaves its note
  // and a byte that wakes the next poll for nothing, never a byte without
  // its note.
  char drain[64];
  while (gWakeRead >= 0 && ::read(gWakeRead, drain, sizeof drain) > 0) {
  }
  PendingSignals pending;
  // Each note is taken with one exchange: a signal that comes meanwhile is
  // either in what is returned or still noted, never lost.
  pending.interrupts = gInterrupts.exchange(0);
  pending.resized = gResized.exchange(false);
  pending.suspend = gSuspend.exchange(false);
  pending.resumed = gResumed.exchange(false);
  // An ending asked for from outside stays asked for: every later read ends too.
  pending.terminateBy = gTerminateBy.load();
  return pending;
}

bool SignalWatch::endingNoted() { return gInterrupts.load() != 0 || gTerminateBy.load() != 0; }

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

void SignalWatch::armEmergencyRestore(int inputFd, const termios* modes, int outputFd,
                                      std::string_view reset) {
  gEmergencyArmed.store(false);
  gEmergencyInput = inputFd;
  gEmergencyOutput = outputFd;
  gEmergencyHasModes = modes != nullptr;
  if (modes != nullptr) gEmergencyModes = *modes;
  gEmergencyReset = reset.data();
  gEmergencyResetSize = reset.size();
  gEmergencyArmed.store(true, std::memory_order_release);
}

void SignalWatch::disarmEmergencyRestore() { gEmergencyArmed.store(false); }

}  // namespace zev
