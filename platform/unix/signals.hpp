// Signals for the run on a terminal. The handlers only note what arrived and
// write one byte into a pipe, so a poll() on the keyboard wakes up; the
// console acts on the notes at its next key read or output. Crash signals
// instead restore the terminal on the spot (only async-signal-safe calls)
// and are raised again.
#pragma once

#include <termios.h>

namespace zev {

struct PendingSignals {
  int interrupts = 0;    // SIGINT: Ctrl-Break
  int terminateBy = 0;   // SIGTERM, SIGHUP or SIGQUIT: the first that came
  bool resized = false;  // SIGWINCH
  bool suspend = false;  // SIGTSTP
  bool resumed = false;  // SIGCONT
  bool any() const { return interrupts != 0 || terminateBy != 0 || resized || suspend || resumed; }
};

// Installs the handlers for its lifetime; the previous dispositions come back
// when it goes. One at a time per process.
class SignalWatch {
 public:
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Readable while signals are pending; poll() it beside the keyboard.
  int wakeFd() const;
  // What arrived since the last call; clears the notes and drains the pipe.
  PendingSignals take();

  // Stops the process the way Ctrl-Z would without the handler, and returns
  // once it is continued.
  static void suspendProcess();

  // What a crash handler restores: `termios` on `inputFd` (when given) and a
  // fixed reset string on `outputFd`. Cleared with disarmEmergencyRestore.
  static void armEmergencyRestore(int inputFd, const termios* modes, int outputFd);
  static void disarmEmergencyRestore();

 private:
  bool installed_ = false;  // false for a second watch while one is active
};

}  // namespace zev
