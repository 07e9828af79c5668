#include "platform/unix/terminal_device.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace zev {

std::optional<TerminalSize> terminalSizeOf(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return std::nullopt;
  if (size.ws_col == 0 || size.ws_row == 0) return std::nullopt;
  return TerminalSize{size.ws_col, size.ws_row};
}

TerminalDevice::TerminalDevice(int input, int output, SignalWatch& signals, bool utf8)
    : TerminalDevice(input, output, signals, TerminalCaps::plainAnsi(),
                     utf8 ? cp437::GlyphSet::utf8() : cp437::GlyphSet::asciiOnly()) {}

TerminalDevice::TerminalDevice(int input, int output, SignalWatch& signals,
                               const TerminalCaps& caps, const cp437::GlyphSet& glyphs)
    : input_(input),
      output_(output),
      signals_(signals),
      inputIsTerminal_(::isatty(input) == 1),
      outputIsTerminal_(::isatty(output) == 1),
      writer_(caps, glyphs) {
  decoder_.useCharacterSet(glyphs);
}

TerminalDevice::~TerminalDevice() { release(); }

void TerminalDevice::setRawModes() {
  if (!modesSaved_) return;
  termios raw = savedModes_;
  // Enter arrives as 13 (no ICRNL), Ctrl-S and Ctrl-Q are keys (no IXON),
  // and Ctrl-V does not swallow the key after it (no IEXTEN). ISIG stays:
  // Ctrl-C is SIGINT, Ctrl-Z SIGTSTP.
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.c_lflag |= ISIG;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(input_, TCSANOW, &raw);
}

void TerminalDevice::restoreModes() {
  // TCSANOW, not TCSAFLUSH: keys typed but never read stay for the shell.
  if (modesSaved_) ::tcsetattr(input_, TCSANOW, &savedModes_);
}

void TerminalDevice::takeTerminal() {
  if (taken_) return;
  if (inputIsTerminal_ && ::tcgetattr(input_, &savedModes_) == 0) modesSaved_ = true;
  SignalWatch::armEmergencyRestore(input_, modesSaved_ ? &savedModes_ : nullptr,
                                   outputIsTerminal_ ? output_ : -1);
  setRawModes();
  readSize();
  taken_ = true;
}

void TerminalDevice::release() {
  if (!taken_) return;
  taken_ = false;
  send(writer_.release());
  restoreModes();
  SignalWatch::disarmEmergencyRestore();
}

void TerminalDevice::readSize() {
  if (!outputIsTerminal_) return;
  if (const auto size = terminalSizeOf(output_))
    writer_.resize(size->columns, size->rows);
  else
    writer_.invalidate();
}

void TerminalDevice::send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size() && !outputDead_) {
    const ssize_t n = ::write(output_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out{output_, POLLOUT, 0};
      ::poll(&out, 1, -1);
    } else {
      // EIO, EPIPE and the like: the terminal is gone. Nothing more is sent,
      // and the next key read ends the program as a hang-up does.
      outputDead_ = true;
    }
  }
}

void TerminalDevice::redraw() {
  writer_.invalidate();
  if (lastScreen_ && taken_) send(writer_.frame(*lastScreen_));
}

void TerminalDevice::suspend() {
  send(writer_.release());
  restoreModes();
  SignalWatch::suspendProcess();
  resume();
}

void TerminalDevice::resume() {
  setRawModes();
  readSize();
  redraw();
}

void TerminalDevice::processSignals() {
  bool redrawn = false;
  for (;;) {
    const PendingSignals pending = signals_.take();
    if (pending.terminateBy != 0 && terminateStatus_ == 0)
      terminateStatus_ = 128 + pending.terminateBy;
    pendingBreaks_ += pending.interrupts;
    if (!taken_) return;
    if (pending.suspend) {
      suspend();
      redrawn = true;
      continue;  // the SIGCONT that woke us is part of this suspend
    }
    if ((pending.resumed || pending.resized) && !redrawn) {
      if (pending.resumed)
        resume();
      else {
        readSize();
        redraw();
      }
    }
    return;
  }
}

std::optional<Key> TerminalDevice::ending() {
  processSignals();
  if (terminateStatus_ != 0) return Key::terminate(terminateStatus_);
  if (pendingBreaks_ > 0) {
    pendingBreaks_ = 0;
    return Key::ctrlBreak();
  }
  if (outputDead_) return Key::ctrlBreak();
  return std::nullopt;
}

TerminalDevice::Wait TerminalDevice::waitForInput(int timeoutMs) {
  pollfd fds[2] = {{signals_.wakeFd(), POLLIN, 0}, {input_, POLLIN, 0}};
  const nfds_t count = inputDead_ ? 1 : 2;
  const int ready = ::poll(fds, count, timeoutMs);
  if (ready < 0) {
    // EINTR: a signal came, and its note is read at the top of the loop.
    return Wait::Woken;
  }
  if (fds[0].revents != 0) return Wait::Woken;
  if (count == 2 && fds[1].revents != 0) {
    if ((fds[1].revents & POLLIN) != 0) return Wait::Readable;
    // A hang-up without data, or a descriptor that is not there at all.
    return Wait::Dead;
  }
  return Wait::Woken;  // the timeout: the decoder's deadline has come
}

void TerminalDevice::readInput() {
  const auto now = KeyDecoder::Clock::now();
  if (inputIsTerminal_) {
    // One byte at a time, only when a key is taken: what the program never
    // reads stays in the terminal's input for the shell.
    std::uint8_t byte = 0;
    const ssize_t n = ::read(input_, &byte, 1);
    if (n == 1)
      decoder_.push(byte, now);
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
      inputDead_ = true;
    return;
  }
  char block[4096];
  const ssize_t n = ::read(input_, block, sizeof block);
  if (n > 0) {
    for (ssize_t i = 0; i < n; ++i) decoder_.push(static_cast<std::uint8_t>(block[i]), now);
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    inputDead_ = true;
  }
}

namespace {

int millisecondsUntil(std::optional<KeyDecoder::Clock::time_point> deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(
      *deadline - KeyDecoder::Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
}

}  // namespace

Key TerminalDevice::readKey() {
  for (;;) {
    if (const auto end = ending()) return *end;
    if (peeked_) {
      const Key key = *peeked_;
      peeked_.reset();
      return key;
    }
    if (const auto key = decoder_.next(KeyDecoder::Clock::now())) return *key;
    const auto deadline = decoder_.deadline();
    if (inputDead_ && !deadline) return Key::ctrlBreak();
    const Wait wait = waitForInput(millisecondsUntil(deadline));
    if (wait == Wait::Dead) inputDead_ = true;
    if (wait != Wait::Readable) continue;
    if (inputIsTerminal_) {
      // Ctrl-C flushes the terminal's input between poll() and read(): when
      // nothing is left and a signal is noted, its note comes first, so the
      // read does not block on a key that is gone.
      int waiting = 0;
      if (::ioctl(input_, FIONREAD, &waiting) == 0 && waiting == 0) {
        pollfd wake{signals_.wakeFd(), POLLIN, 0};
        if (::poll(&wake, 1, 0) > 0) continue;
      }
    }
    readInput();
  }
}

Key TerminalDevice::waitForKey() {
  for (;;) {
    if (const auto end = ending()) return *end;
    if (peeked_ || decoder_.hasInput()) return peeked_.value_or(Key::noCharacter());
    if (inputDead_) return Key::ctrlBreak();
    const Wait wait = waitForInput(-1);
    if (wait == Wait::Dead) inputDead_ = true;
    if (wait != Wait::Readable) continue;
    // A terminal is only looked at: the key stays in its input.
    if (inputIsTerminal_) return Key::noCharacter();
    readInput();
    if (const auto key = decoder_.next(KeyDecoder::Clock::now())) peeked_ = key;
  }
}

void TerminalDevice::dropTypeAhead() {
  if (inputIsTerminal_) ::tcflush(input_, TCIFLUSH);
  decoder_.clear();
  peeked_.reset();
}

void TerminalDevice::present(const Screen& screen) {
  processSignals();
  lastScreen_ = screen;
  if (taken_ && !outputDead_) send(writer_.frame(screen));
}

}  // namespace zev
