#include "platform/terminal.hpp"

#include <string>

#include "platform/win32/console_ending.hpp"
#include "platform/win32/terminal_device.hpp"

namespace zev {

namespace {

constexpr int kLeastColumns = kScreenColumns;
constexpr int kLeastRows = kScreenRows - 1;  // row 2 can be left out

void writeToStandardError(const std::string& text) {
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (::GetConsoleMode(error, &mode)) {
    // The text is ASCII: as wide characters it needs no code page.
    const std::wstring wide(text.begin(), text.end());
    DWORD written = 0;
    ::WriteConsoleW(error, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD written = 0;
    if (!::WriteFile(error, text.data() + done, static_cast<DWORD>(text.size() - done), &written,
                     nullptr) ||
        written == 0)
      return;
    done += written;
  }
}

// The system's text for a Windows error, in English where it has one.
std::string describe(DWORD error) {
  char text[256] = {};
  const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                        text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  // Only ASCII reaches the console: the code page of the text is unknown.
  for (char& c : message)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  return message.empty() ? "Windows error " + std::to_string(error) : message;
}

// A drive without its medium (an empty card reader, a DVD drive) fails the
// file operation with its error number, as a DOS program's critical-error
// handler that fails the call would: the system's "There is no disk in the
// drive" box would hold the run at an operator prompt. Process-wide, so the
// thread that reads a piped input has it too; what the caller had set is
// kept beside it and put back at the end, for a process that runs more than
// once (the tests).
class DriveFaultsReturned {
 public:
  DriveFaultsReturned() : previous_(::GetErrorMode()) { ::SetErrorMode(previous_ | kMode); }
  ~DriveFaultsReturned() { ::SetErrorMode(previous_); }
  DriveFaultsReturned(const DriveFaultsReturned&) = delete;
  DriveFaultsReturned& operator=(const DriveFaultsReturned&) = delete;

 private:
  static constexpr UINT kMode = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;
  UINT previous_;
};

}  // namespace

int runOnTerminal(std::string_view programName,
                  const std::function<int(ConsoleDevice&)>& body) {
  const DriveFaultsReturned driveFaults;
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (const auto size = win32::terminalSizeOf(output);
      size && (size->columns < kLeastColumns || size->rows < kLeastRows)) {
    writeToStandardError(std::string(programName) +
                         ": needs a terminal of at least 80x24, this one is " +
                         std::to_string(size->columns) + "x" + std::to_string(size->rows) + "\n");
    return 1;
  }
  // The handler outlives the device: a Ctrl-C during the restore is still
  // only noted.
  win32::ConsoleEnding ending;
  // NO_COLOR set to anything but the empty string: no colour at all.
  wchar_t noColour[2] = {};
  const bool colour = ::GetEnvironmentVariableW(L"NO_COLOR", noColour, 2) == 0;
  win32::TerminalDevice device(::GetStdHandle(STD_INPUT_HANDLE), output, ending,
                               win32::TerminalDevice::Drawing::Automatic, colour);
  device.takeTerminal();
  int status = body(device);
  device.release();
  if (const DWORD error = device.outputError(); error != 0) {
    // Nothing the user saw can be trusted: the run ends as a hang-up does.
    writeToStandardError(std::string(programName) +
                         ": cannot write to standard output: " + describe(error) + "\n");
    if (status == 0) status = 255;
  }
  return status;
}

}  // namespace zev
