// The ways a run on the Windows console ends from outside. Ctrl-C, Ctrl-Break
// and the console's close, logoff and shutdown events come to a handler on a
// thread of their own, which only notes them and sets an event, so a wait for
// a key wakes up; the device acts on the notes at its next key read. A crash
// (an exception nobody handles, std::terminate, abort) instead restores the
// console on the spot and ends the process with status 255.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace zev::win32 {

struct PendingEnding {
  int breaks = 0;           // Ctrl-C and Ctrl-Break
  int terminateStatus = 0;  // a close, logoff or shutdown: 129, as a hang-up
};

// What the console looked like before the program took it, and how to put
// it back. Plain values, so a crash handler can use them as they are.
struct SavedConsole {
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  bool inputModeSaved = false;
  DWORD inputMode = 0;
  bool outputSaved = false;  // output mode, attributes and cursor
  DWORD outputMode = 0;
  WORD attributes = 7;
  CONSOLE_CURSOR_INFO cursor{};
  UINT inputCodePage = 0;  // 0: not saved
  UINT outputCodePage = 0;
  bool virtualTerminal = false;  // the run used the console's VT mode
};

// Puts the modes, colours, cursor and code pages back. The crash handler
// calls it too: only console calls, nothing that allocates.
void restoreConsole(const SavedConsole& saved);

// Installs the console control handler for its lifetime; one at a time per
// process.
class ConsoleEnding {
 public:
  ConsoleEnding();
  ~ConsoleEnding();
  ConsoleEnding(const ConsoleEnding&) = delete;
  ConsoleEnding& operator=(const ConsoleEnding&) = delete;

  // Set while notes are pending; wait on it beside the console input.
  HANDLE wakeEvent() const { return wake_; }
  // What arrived since the last call. An ending asked for stays asked for.
  PendingEnding take();

  // Whether anything was noted and not yet taken: two atomic loads, for a
  // check between blocks of a file.
  static bool anyNoted();

  // What the handler does with a control event: true when it is ours. The
  // handler itself then blocks on a close, logoff or shutdown, so that the
  // system does not end the process before the program has restored the
  // console; the tests call this instead.
  static bool note(DWORD controlType);

  // What the crash handlers restore, from now until disarmed.
  static void armEmergencyRestore(const SavedConsole& saved);
  static void disarmEmergencyRestore();

 private:
  HANDLE wake_ = nullptr;
  bool installed_ = false;
};

}  // namespace zev::win32
