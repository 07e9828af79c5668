#include "platform/win32/console_ending.hpp"

#include <atomic>
#include <csignal>
#include <exception>

#include "platform/terminal_writer.hpp"

namespace zev::win32 {

namespace {

constexpr int kHangUpStatus = 129;  // as SIGHUP ends a run on Unix
constexpr int kCrashStatus = 255;

std::atomic<int> gBreaks{0};
std::atomic<int> gTerminateStatus{0};
HANDLE gWake = nullptr;
bool gInstalled = false;

// Written before the crash handlers can run, read only by them.
std::atomic<bool> gEmergencyArmed{false};
SavedConsole gEmergencySaved{};
LPTOP_LEVEL_EXCEPTION_FILTER gPreviousFilter = nullptr;
std::terminate_handler gPreviousTerminate = nullptr;
void (*gPreviousAbort)(int) = SIG_DFL;

BOOL WINAPI onControl(DWORD controlType) {
  if (!ConsoleEnding::note(controlType)) return FALSE;
  if (controlType == CTRL_CLOSE_EVENT || controlType == CTRL_LOGOFF_EVENT ||
      controlType == CTRL_SHUTDOWN_EVENT) {
    // Returning lets the system end the process at once; the program ends
    // it itself (with 129) once the console is restored.
    ::Sleep(INFINITE);
  }
  return TRUE;
}

[[noreturn]] void endAfterCrash() {
  if (gEmergencyArmed.exchange(false)) {
    const SavedConsole& saved = gEmergencySaved;
    if (saved.virtualTerminal) {
      // A crash may come halfway through a frame: the reset ends any
      // sequence left unfinished, while the VT mode still reads it.
      wchar_t reset[sizeof TerminalWriter::kEmergencyReset];
      DWORD length = 0;
      for (const char c : TerminalWriter::kEmergencyReset) {
        if (c == '\0') break;
        reset[length++] = static_cast<wchar_t>(c);
      }
      DWORD written = 0;
      ::WriteConsoleW(saved.output, reset, length, &written, nullptr);
    }
    restoreConsole(saved);
  }
  ::TerminateProcess(::GetCurrentProcess(), kCrashStatus);
  ::ExitProcess(kCrashStatus);  // not reached
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS*) { endAfterCrash(); }
void onTerminate() { endAfterCrash(); }
void onAbort(int) { endAfterCrash(); }

}  // namespace

void restoreConsole(const SavedConsole& saved) {
  if (saved.inputModeSaved) ::SetConsoleMode(saved.input, saved.inputMode);
  if (saved.outputSaved) {
    ::SetConsoleMode(saved.output, saved.outputMode);
    ::SetConsoleTextAttribute(saved.output, saved.attributes);
    ::SetConsoleCursorInfo(saved.output, &saved.cursor);
  }
  if (saved.inputCodePage != 0) ::SetConsoleCP(saved.inputCodePage);
  if (saved.outputCodePage != 0) ::SetConsoleOutputCP(saved.outputCodePage);
}

ConsoleEnding::ConsoleEnding() {
  if (gInstalled) return;
  gBreaks = 0;
  gTerminateStatus = 0;
  gWake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  wake_ = gWake;
  ::SetConsoleCtrlHandler(onControl, TRUE);
  gPreviousFilter = ::SetUnhandledExceptionFilter(onUnhandledException);
  gPreviousTerminate = std::set_terminate(onTerminate);
  gPreviousAbort = std::signal(SIGABRT, onAbort);
  gInstalled = true;
  installed_ = true;
}

ConsoleEnding::~ConsoleEnding() {
  if (!installed_) return;
  disarmEmergencyRestore();
  std::signal(SIGABRT, gPreviousAbort == SIG_ERR ? SIG_DFL : gPreviousAbort);
  std::set_terminate(gPreviousTerminate);
  ::SetUnhandledExceptionFilter(gPreviousFilter);
  ::SetConsoleCtrlHandler(onControl, FALSE);
  ::CloseHandle(gWake);
  gWake = nullptr;
  gInstalled = false;
}

PendingEnding ConsoleEnding::take() {
  // Reset first: a note that comes while the notes are read sets it again.
  if (wake_ != nullptr) ::ResetEvent(wake_);
  PendingEnding pending;
  pending.breaks = gBreaks.exchange(0);
  pending.terminateStatus = gTerminateStatus.load();
  return pending;
}

bool ConsoleEnding::anyNoted() { return gBreaks.load() != 0 || gTerminateStatus.load() != 0; }

bool ConsoleEnding::note(DWORD controlType) {
  switch (controlType) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      ++gBreaks;
      break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
      int none = 0;
      gTerminateStatus.compare_exchange_strong(none, kHangUpStatus);
      break;
    }
    default:
      return false;
  }
  if (gWake != nullptr) ::SetEvent(gWake);
  return true;
}

void ConsoleEnding::armEmergencyRestore(const SavedConsole& saved) {
  gEmergencyArmed = false;
  gEmergencySaved = saved;
  gEmergencyArmed = true;
}

void ConsoleEnding::disarmEmergencyRestore() { gEmergencyArmed = false; }

}  // namespace zev::win32
