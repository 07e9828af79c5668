// Signals for the run on a terminal. The handlers only note what arrived and
// write one byte into a pipe, so a poll() on the keyboard wakes up; the
// console acts on the notes at its next key read or output. Crash signals
// instead restore the terminal on the spot (only async-signal-safe calls)
// and are raised again.
#pragma once

#include <termios.h>

#include <string_view>

namespace zev {

struct PendingSignals {
  int interrupts = 0;    // SIGINT: Ctrl-Break
  int terminateBy = 0;   // the first signal that came of those that end the program
  // A Ctrl-Break of these `interrupts` came before the `terminateBy` signal
  // did (meaningful in the call that first reports that signal): the two
  // were waiting together, and the Ctrl-Break is the first ending.
  bool interruptFirst = false;
  bool resized = false;  // SIGWINCH
  bool suspend = false;  // SIGTSTP
  bool resumed = false;  // SIGCONT
};

// Installs the handlers for its lifetime; the previous dispositions come back
// when it goes. One at a time per process.
//
// SIGTERM, SIGHUP, SIGQUIT and every other signal whose default action on
// this system ends a process without a fault (SIGUSR1, SIGALRM, SIGXCPU, the
// real-time signals, SIGIO on Linux ...) are noted as an ending, so that the
// program unwinds with its files and its terminal set right; the first one
// noted is the ending. SIGPIPE and SIGXFSZ are ignored: a dead output and a
// file-size limit then show as failed writes. A signal that was ignored
// when the watch came stays ignored, except SIGINT (Ctrl-Break), SIGWINCH,
// SIGCONT and the faults, which the program needs whatever it inherited.
class SignalWatch {
 public:
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Readable while signals are pending; poll() it beside the keyboard.
  int wakeFd() const;
  // What arrived since the last call; clears the notes and drains the pipe.
  // An ending stays noted: every later call reports it again. A Ctrl-Break
  // reported with it came before it when `interruptFirst` says so, or when
  // an earlier call reported it; one in a later call came after it.
  PendingSignals take();

  // Whether a Ctrl-Break or an ending has been noted, taken or not: a few
  // loads and no system call, cheap enough between two blocks of a file.
  static bool endingNoted();
  // Whether anything at all has been noted since the last take(): as cheap.
  // A signal that comes after a wait has returned is seen here, before its
  // byte in the pipe wakes the next wait.
  static bool anyNoted();

  // Holds back, from now to the exit, every signal but the faults: once the
  // run's status is decided and the terminal given back, a Ctrl-C or a kill
  // neither changes the status nor ends the process by its default action
  // after the watch has gone. For the end of a run only: the exit drops
  // what is held, nothing gives it back.
  static void holdUntilExit();

  // Stops the process the way Ctrl-Z would without the handler, and returns
  // once it is continued.
  static void suspendProcess();

  // What a crash handler restores: `termios` on `inputFd` (when given) and
  // `reset` on `outputFd` (when not -1). `reset` is the terminal side's
  // business and must stay valid until disarmEmergencyRestore.
  static void armEmergencyRestore(int inputFd, const termios* modes, int outputFd,
                                  std::string_view reset);
  static void disarmEmergencyRestore();

 private:
  bool installed_ = false;  // false for a second watch while one is active
};

}  // namespace zev
