#include "platform/terminal.hpp"

#include <unistd.h>

#include <string>

#include "platform/unix/signals.hpp"
#include "platform/unix/terminal_device.hpp"

namespace zev {

namespace {

constexpr int kLeastColumns = kScreenColumns;
constexpr int kLeastRows = kScreenRows - 1;  // row 2 can be left out

void writeToStandardError(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

int runOnTerminal(std::string_view programName,
                  const std::function<int(ConsoleDevice&)>& body) {
  if (const auto size = terminalSizeOf(STDOUT_FILENO);
      size && (size->columns < kLeastColumns || size->rows < kLeastRows)) {
    writeToStandardError(std::string(programName) +
                         ": needs a terminal of at least 80x24, this one is " +
                         std::to_string(size->columns) + "x" + std::to_string(size->rows) + "\n");
    return 1;
  }
  // The watch outlives the device: a signal during the restore is still
  // only noted.
  SignalWatch signals;
  TerminalDevice device(STDIN_FILENO, STDOUT_FILENO, signals, localeIsUtf8());
  device.takeTerminal();
  const int status = body(device);
  device.release();
  return status;
}

}  // namespace zev
