#include "platform/unix/signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <vector>

namespace zev {

namespace {

// A handler may only touch lock-free atomics: anything else can be seen
// half-written by a handler that interrupts the store.
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

std::atomic<int> gInterrupts{0};
// The first ending signal's number, with kAfterInterrupt added when a
// Ctrl-Break not taken yet was there before it: one value, set once, so a
// reader never sees the signal without the order.
std::atomic<int> gTerminateBy{0};
constexpr int kAfterInterrupt = 0x10000;
constexpr int kSignalNumber = kAfterInterrupt - 1;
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

// The order below is the order of installation, and it matters: what a
// program cannot do without comes first. The faults, and the signals that
// stand for one: the process cannot go on, so the terminal is restored on
// the spot and the signal raised again. SIGEMT (an emulator trap, where the
// system has one) is a fault like SIGILL.
constexpr int kCrashes[] = {
    SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS,
#ifdef SIGEMT
    SIGEMT,
#endif
};
// A hung-up output reports EPIPE instead of killing the program mid-frame;
// a file-size limit fails the write (EFBIG) instead of killing the program
// mid-line, and the file layer takes the write back as on a full disk.
constexpr int kIgnored[] = {SIGPIPE, SIGXFSZ};
// Ctrl-Break, and what the screen follows: a resize, a suspend, a resume.
constexpr int kNoted[] = {SIGINT, SIGWINCH, SIGTSTP, SIGCONT};
// The endings: every signal whose default action ends a process and that
// is not a fault. They end the program the orderly way, like SIGTERM, with
// 128 + the signal's number. The default actions differ between systems,
// so each system's are here; a signal that a system ignores by default
// (SIGCHLD, SIGURG, SIGWINCH, SIGCONT everywhere) is never an ending there.
// The real-time signals, where they exist, end a process on every system
// that has them; they are added at run time (SIGRTMIN is not a constant).
constexpr int kEndings[] = {
    // Every system (POSIX): these terminate. SIGQUIT and SIGXCPU dump a core
    // on some, but stand for no fault: Ctrl-\ and a CPU-time limit.
    SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
#if defined(__linux__)
    // Linux: SIGIO (also named SIGPOLL) terminates, and so do the power
    // failure and the coprocessor stack fault, which only kill(2) sends.
    // SIGLOST and SIGINFO, where a Linux header names them (SPARC, Alpha),
    // are SIGPWR's number under another name.
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#endif
    // macOS: SIGIO and SIGINFO (Ctrl-T) are ignored, nothing beyond POSIX
    // terminates.
    // FreeBSD and DragonFly: SIGIO and SIGINFO are ignored, and so are SIGTHR
    // and SIGLIBRT, which the thread and real-time libraries use themselves.
    // OpenBSD: SIGIO, SIGINFO and SIGTHR (the thread library's) are ignored.
    // NetBSD: SIGIO, SIGINFO and SIGPWR are ignored.
    // Any other system: the POSIX list; its own extra signals show up in the
    // table test of the endings, which asks the system for every default.
};

// A signal listed twice would be saved twice, and the second save would
// take our own handler for the one to give back.
consteval bool allDistinct() {
  std::array<int, std::size(kCrashes) + std::size(kIgnored) + std::size(kNoted) +
                      std::size(kEndings)>
      all{};
  std::size_t n = 0;
  for (const int s : kCrashes) all[n++] = s;
  for (const int s : kIgnored) all[n++] = s;
  for (const int s : kNoted) all[n++] = s;
  for (const int s : kEndings) all[n++] = s;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j)
      if (all[i] == all[j]) return false;
  return true;
}
static_assert(allDistinct(), "a signal is in two of the tables");

int realTimeSignalCount() {
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  return SIGRTMAX >= SIGRTMIN ? SIGRTMAX - SIGRTMIN + 1 : 0;
#else
  return 0;
#endif
}

// What a signal ignored when the program started gets. The endings and
// Ctrl-Z stay ignored: whoever started the program that way (nohup, a
// shell without job control starting a background job) said they do not
// concern it, and a program stopped by a Ctrl-Z that its parent ignores
// may have no one to continue it. The others are the dialogue's own and
// are taken anyway: Ctrl-C is its Ctrl-Break key, checked for the whole
// run; a resize and a resume must redraw the screen (their default does
// not touch the process either way); a fault ends the process whatever its
// signal's disposition, and the terminal must be restored first; SIGPIPE
// and SIGXFSZ are ignored anyway.
enum class WhenIgnored { StaysIgnored, Taken };

struct SavedAction {
  int signo;
  void (*ours)(int);
  struct sigaction action;
};
// Sized once, before the first handler goes in, for every signal the watch
// may install on this system: a system with more real-time signals gets a
// bigger table, never a silently dropped handler. A handler reads the
// entries below the count, each written before the count that covers it.
std::vector<SavedAction> gSaved;
std::atomic<std::size_t> gSavedCount{0};
static_assert(std::atomic<std::size_t>::is_always_lock_free);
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
      // Only the first ending counts: its number is the exit status, unless
      // a Ctrl-Break came first.
      const int noted = signo | (gInterrupts.load() > 0 ? kAfterInterrupt : 0);
      int none = 0;
      gTerminateBy.compare_exchange_strong(none, noted);
      break;
    }
  }
  wake();
}

const struct sigaction* savedActionOf(int signo) {
  const std::size_t count = gSavedCount.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < count; ++i)
    if (gSaved[i].signo == signo) return &gSaved[i].action;
  return nullptr;
}

bool ignores(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

void onCrash(int signo) {
  if (gEmergencyArmed.exchange(false, std::memory_order_acquire)) {
    if (gEmergencyOutput >= 0 && gEmergencyReset != nullptr) {
      // A terminal that stopped reading (XOFF) must not hold up a crash: the
      // reset goes out without blocking, also through a descriptor shared
      // with the shell, whose flags are put back at once.
      const int flags = ::fcntl(gEmergencyOutput, F_GETFL);
      if (flags != -1 && (flags & O_NONBLOCK) == 0)
        ::fcntl(gEmergencyOutput, F_SETFL, flags | O_NONBLOCK);
      [[maybe_unused]] const ssize_t n =
          ::write(gEmergencyOutput, gEmergencyReset, gEmergencyResetSize);
      if (flags != -1 && (flags & O_NONBLOCK) == 0) ::fcntl(gEmergencyOutput, F_SETFL, flags);
    }
    if (gEmergencyHasModes) ::tcsetattr(gEmergencyInput, TCSANOW, &gEmergencyModes);
  }
  // Raised again under what was there before us (the default action, or a
  // sanitizer's report; the default where it was ignored, as a fault ends
  // the process all the same); it is delivered once this handler returns,
  // and a fault simply happens again.
  const struct sigaction* previous = savedActionOf(signo);
  if (previous != nullptr && !ignores(*previous))
    ::sigaction(signo, previous, nullptr);
  else
    ::signal(signo, SIG_DFL);
  ::raise(signo);
}

void install(int signo, void (*handler)(int), int flags, WhenIgnored whenIgnored) {
  const std::size_t count = gSavedCount.load(std::memory_order_relaxed);
  if (count == gSaved.size()) return;  // never: the table is sized for all
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  SavedAction& saved = gSaved[count];
  saved.signo = signo;
  saved.ours = handler;
  // One call sets ours and hands back what was there. A number the C
  // library keeps for itself (glibc's two below SIGRTMIN) is refused and
  // left alone.
  if (::sigaction(signo, &action, &saved.action) != 0) return;
  if (whenIgnored == WhenIgnored::StaysIgnored && ignores(saved.action)) {
    // Ignored when we came: it stays so. Every signal is held while the
    // handlers go in, and one that came meanwhile is dropped with the
    // ignore put back, as it would have been.
    ::sigaction(signo, &saved.action, nullptr);
    return;
  }
  gSavedCount.store(count + 1, std::memory_order_release);
}

// Holds every signal but the faults for its lifetime: the dispositions
// change one by one, and a signal that comes in between is delivered under
// the final ones instead.
sigset_t allButFaults() {
  // A fault whose signal is blocked is undefined: the faults are never held.
  sigset_t set;
  sigfillset(&set);
  for (const int signo : kCrashes) sigdelset(&set, signo);
  return set;
}

class HeldSignals {
 public:
  HeldSignals() {
    const sigset_t held = allButFaults();
    ::sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~HeldSignals() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t before_{};
};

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
  gSaved.assign(std::size(kCrashes) + std::size(kIgnored) + std::size(kNoted) +
                    std::size(kEndings) + static_cast<std::size_t>(realTimeSignalCount()),
                SavedAction{});
  gSavedCount.store(0);
  const HeldSignals held;
  // The crash handlers and the ignores first: without them a fault leaves
  // the terminal raw, and a dead output kills the program mid-frame.
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t ours{};
    ours.ss_sp = gCrashStack;
    ours.ss_size = sizeof gCrashStack;
    gCrashStackOurs = ::sigaltstack(&ours, nullptr) == 0;
  }
  for (const int signo : kCrashes) install(signo, onCrash, SA_ONSTACK, WhenIgnored::Taken);
  for (const int signo : kIgnored) install(signo, SIG_IGN, 0, WhenIgnored::Taken);
  // No SA_RESTART: a key read blocked in poll() returns at once.
  for (const int signo : kNoted)
    install(signo, onSignal, 0, signo == SIGTSTP ? WhenIgnored::StaysIgnored : WhenIgnored::Taken);
  for (const int signo : kEndings) install(signo, onSignal, 0, WhenIgnored::StaysIgnored);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  // Checked at run time as the tables are at compile time: never twice.
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo)
    if (savedActionOf(signo) == nullptr) install(signo, onSignal, 0, WhenIgnored::StaysIgnored);
#endif
  gInstalled = true;
  installed_ = true;
}

SignalWatch::~SignalWatch() {
  if (!installed_) return;
  // Whoever replaced one of our handlers meanwhile keeps theirs: the saved
  // action goes in with one call, and what it replaced is put back when it
  // was not ours. The last installed goes first: the crash handlers stay
  // until the very end.
  {
    const HeldSignals held;
    for (std::size_t i = gSavedCount.load(); i-- > 0;) {
      struct sigaction now {};
      if (::sigaction(gSaved[i].signo, &gSaved[i].action, &now) == 0 &&
          ((now.sa_flags & SA_SIGINFO) != 0 || now.sa_handler != gSaved[i].ours))
        ::sigaction(gSaved[i].signo, &now, nullptr);
      gSavedCount.store(i);
    }
  }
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
  // An ending asked for from outside stays asked for: every later read ends
  // too. It is read before the Ctrl-Breaks are taken: every Ctrl-Break that
  // came before it is then among them (or was taken earlier), and one that
  // comes between the two loads is taken as the later one, which it is.
  const int terminateBy = gTerminateBy.load();
  pending.terminateBy = terminateBy & kSignalNumber;
  pending.interruptFirst = (terminateBy & kAfterInterrupt) != 0;
  // Each note is taken with one exchange: a signal that comes meanwhile is
  // either in what is returned or still noted, never lost.
  pending.interrupts = gInterrupts.exchange(0);
  pending.resized = gResized.exchange(false);
  pending.suspend = gSuspend.exchange(false);
  pending.resumed = gResumed.exchange(false);
  return pending;
}

bool SignalWatch::endingNoted() { return gInterrupts.load() != 0 || gTerminateBy.load() != 0; }

bool SignalWatch::anyNoted() {
  return endingNoted() || gResized.load() || gSuspend.load() || gResumed.load();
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

void SignalWatch::holdUntilExit() {
  // Everything but the faults: those must still end the process.
  const sigset_t held = allButFaults();
  ::sigprocmask(SIG_BLOCK, &held, nullptr);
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
