// The process's terminal as the console device: raw keys without echo, the
// screen sent as differences, signals, suspend and resize, and the terminal
// restored on every way out.
#pragma once

#include <functional>
#include <string_view>

#include "platform/console_device.hpp"

namespace zev {

// Runs `body` with the terminal (standard input and output) as its console
// device and returns the exit status `body` returns. A terminal smaller than
// 80x24 at start is refused before anything is drawn: a message on standard
// error and status 1. The terminal's modes, colours and cursor are restored
// however the program ends.
int runOnTerminal(std::string_view programName,
                  const std::function<int(ConsoleDevice&)>& body);

}  // namespace zev
