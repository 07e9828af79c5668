#include "platform/terminal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/terminal_caps.hpp"
#include "platform/unix/charset.hpp"
#include "platform/unix/signals.hpp"
#include "platform/unix/terminal_device.hpp"
#include "platform/unix/terminfo.hpp"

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

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// TERM as a message may show it: whatever the variable holds, no byte of it
// steers the terminal the message goes to.
std::string printable(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    out += u >= 0x20 && u < 0x7F ? c : '?';
  }
  return out;
}

// A standard descriptor that is closed at start would be taken by the next
// descriptor the program opens: the signal pipe as standard input (the
// program would wait on itself), a batch file as standard output (the
// screen would go into it). Each is opened on /dev/null first. Standard
// output is opened for reading only, so that every write to it fails and
// the run ends as on a dead terminal.
void openClosedStandardDescriptors() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int flags = fd == STDERR_FILENO ? O_WRONLY : O_RDONLY;
    const int opened = ::open("/dev/null", flags | O_NOCTTY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

}  // namespace

int runOnTerminal(std::string_view programName,
                  const std::function<int(ConsoleDevice&)>& body) {
  openClosedStandardDescriptors();
  // What the terminal can do is decided once, here. Output that is not a
  // terminal (a file, a pipe, an editor's shell) gets the plain set whatever
  // TERM says; NO_COLOR counts everywhere.
  const bool outputIsTerminal = ::isatty(STDOUT_FILENO) == 1;
  const std::string term = environment("TERM");
  const bool noColour = !environment("NO_COLOR").empty();
  // tmux says it runs us through TMUX, GNU screen through STY. With both (one
  // inside the other), screen is taken for the one that draws: it does less.
  const Multiplexer multiplexer = !environment("STY").empty()    ? Multiplexer::GnuScreen
                                  : !environment("TMUX").empty() ? Multiplexer::Tmux
                                                                 : Multiplexer::None;
  const TerminalCaps caps = outputIsTerminal
                                ? decideCaps(term, readTerminfo(term), noColour, multiplexer)
                                : decideCaps("", std::nullopt, noColour);
  if (!caps.cursorAddressing) {
    writeToStandardError(std::string(programName) + ": needs a terminal with cursor addressing, TERM=" +
                         printable(term) + " has none\n");
    return 1;
  }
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
  // The character set is decided here for the screen and the keys, and by
  // the same rule from the same environment for the file names (the file
  // system's HostNames), so that all three agree.
  TerminalCharset charset = terminalCharsetOf(localeCharset(dos::processEnvironment()));
  TerminalDevice device(STDIN_FILENO, STDOUT_FILENO, signals, caps, charset.glyphs,
                        std::move(charset.keys));
  device.takeTerminal();
  int status = body(device);
  device.release();
  if (const int error = device.outputError(); error != 0) {
    // Nothing the user saw can be trusted: the run ends as a hang-up does.
    writeToStandardError(std::string(programName) +
                         ": cannot write to standard output: " + std::strerror(error) + "\n");
    if (status == 0) status = 255;
  }
  // The status is decided: a second Ctrl-C or a kill from here to the exit,
  // once the watch is gone, would end the process by its default action
  // instead. Only after the release and the message: a terminal that stops
  // reading holds them, and an ending must still cut that short.
  SignalWatch::holdUntilExit();
  return status;
}

}  // namespace zev
