#include "platform/unix/terminal_device.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <utility>

namespace zev {

std::optional<TerminalSize> terminalSizeOf(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return std::nullopt;
  if (size.ws_col == 0 || size.ws_row == 0) return std::nullopt;
  return TerminalSize{size.ws_col, size.ws_row};
}

namespace {

// How long a terminal gets to take the rest of the output once an ending is
// noted; a terminal that takes nothing for that long (XOFF, a stalled link)
// is not waited for.
constexpr int kStalledOutputGraceMs = 100;

}  // namespace

TerminalDevice::TerminalDevice(int input, int output, SignalWatch& signals,
                               const TerminalCaps& caps, const cp437::GlyphSet& glyphs,
                               KeyTranscoder keys)
    : input_(input),
      output_(output),
      writeFd_(output),
      signals_(signals),
      inputIsTerminal_(::isatty(input) == 1),
      outputIsTerminal_(::isatty(output) == 1),
      writer_(caps, glyphs),
      transcoder_(std::move(keys)) {
  decoder_.useCharacterSet(glyphs);
  openWriteDescriptor();
}

TerminalDevice::~TerminalDevice() {
  release();
  if (ownWriteFd_) ::close(writeFd_);
}

void TerminalDevice::openWriteDescriptor() {
  if (!outputIsTerminal_) return;
  // O_NONBLOCK on the descriptor we were given would change it for the shell
  // and everyone else sharing it, and stay behind after a crash; an opening
  // of our own has flags of its own.
  char name[256];
  if (::ttyname_r(output_, name, sizeof name) != 0) return;
  const int fd = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;  // not ours to open (another user's terminal): block as before
  struct stat given {};
  struct stat opened {};
  if (::fstat(output_, &given) != 0 || ::fstat(fd, &opened) != 0 || given.st_rdev != opened.st_rdev) {
    ::close(fd);
    return;
  }
  writeFd_ = fd;
  ownWriteFd_ = true;
}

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

bool TerminalDevice::inForeground() const {
  const int terminal = inputIsTerminal_ ? input_ : outputIsTerminal_ ? output_ : -1;
  if (terminal < 0) return true;
  // A terminal that is not our controlling terminal has no say (ENOTTY).
  const pid_t foreground = ::tcgetpgrp(terminal);
  return foreground < 0 || foreground == ::getpgrp();
}

void TerminalDevice::takeTerminal() {
  if (taken_) return;
  if (inputIsTerminal_ && ::tcgetattr(input_, &savedModes_) == 0) modesSaved_ = true;
  SignalWatch::armEmergencyRestore(input_, modesSaved_ ? &savedModes_ : nullptr,
                                   outputIsTerminal_ ? writeFd_ : -1,
                                   TerminalWriter::kEmergencyReset);
  // Started in the background, the program is stopped right here by the
  // system (SIGTTOU) until it is brought to the foreground.
  setRawModes();
  held_ = true;
  readSize();
  taken_ = true;
}

void TerminalDevice::release() {
  if (!taken_) return;
  taken_ = false;
  if (held_ && inForeground()) {
    if (outputStalled_) {
      // One try, no wait. CAN ends whatever sequence the cut frame left
      // open on the terminal.
      [[maybe_unused]] const ssize_t n = ::write(writeFd_, TerminalWriter::kEmergencyReset,
                                                 sizeof TerminalWriter::kEmergencyReset - 1);
    } else {
      send(writer_.release());
    }
    restoreModes();
  }
  held_ = false;
  SignalWatch::disarmEmergencyRestore();
}

void TerminalDevice::readSize() {
  if (!outputIsTerminal_) return;
  // A terminal that turns a line feed into CR LF (ONLCR, the default) lets
  // the writer reach column 1 of a row further down with line feeds alone.
  termios modes{};
  writer_.setLineFeedReturns(::tcgetattr(output_, &modes) == 0 && (modes.c_oflag & OPOST) != 0 &&
                             (modes.c_oflag & ONLCR) != 0);
  if (const auto size = terminalSizeOf(output_))
    writer_.resize(size->columns, size->rows);
  else
    writer_.invalidate();
}

bool TerminalDevice::endingNoted() const {
  // Once an ending is handed out, the program is on its way out, and what
  // it still sends (the "^C", its last screen) gets only the short wait.
  return endingReported_ || terminateStatus_ != 0 || pendingBreaks_ > 0 ||
         SignalWatch::endingNoted();
}

void TerminalDevice::send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size() && !outputDead_ && !outputStalled_) {
    const ssize_t n = ::write(writeFd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      takeNotes();
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      waitForOutput();
    } else {
      // EIO, EPIPE and the like: the terminal is gone. Nothing more is sent,
      // and the next key read ends the program as a hang-up does.
      outputError_ = n < 0 ? errno : EIO;
      outputDead_ = true;
    }
  }
}

void TerminalDevice::waitForOutput() {
  // The terminal has stopped reading for now. Without an ending the frame
  // waits for it as long as it takes, and for signals beside it: one that
  // ends the program cuts the wait short. With an ending noted the
  // terminal gets a moment to take the rest; after that the rest of this
  // frame and everything after it is dropped, and the program ends at once.
  const bool ending = endingNoted();
  pollfd fds[2] = {{writeFd_, POLLOUT, 0}, {signals_.wakeFd(), POLLIN, 0}};
  const nfds_t count = ending || signals_.wakeFd() < 0 ? 1 : 2;
  const int ready = ::poll(fds, count, ending ? kStalledOutputGraceMs : -1);
  if (ready == 0 && ending) {
    outputStalled_ = true;
  } else if (ready < 0) {
    takeNotes();  // EINTR: a signal came
  } else if ((fds[0].revents & POLLNVAL) != 0) {
    outputError_ = EBADF;
    outputDead_ = true;
  } else if (count == 2 && fds[1].revents != 0) {
    takeNotes();
  }
  // POLLOUT, POLLERR or POLLHUP: the next write tells which.
}

void TerminalDevice::redraw() {
  writer_.invalidate();
  if (lastScreen_ && taken_ && held_) send(writer_.frame(*lastScreen_));
}

void TerminalDevice::suspend() {
  if (held_ && inForeground()) {
    send(writer_.release());
    restoreModes();
    held_ = false;
  }
  SignalWatch::suspendProcess();
}

void TerminalDevice::resume() {
  // Continued in the background (bg, or the shell's SIGCONT after a kill):
  // the terminal is the foreground job's, and a mode change or a redraw
  // would only stop the program again. It takes the terminal back when a
  // SIGCONT finds it in the foreground.
  if (!inForeground()) return;
  setRawModes();
  held_ = true;
  readSize();
  redraw();
}

void TerminalDevice::takeNotes() {
  const PendingSignals pending = signals_.take();
  if (pending.terminateBy != 0 && terminateStatus_ == 0)
    terminateStatus_ = 128 + pending.terminateBy;
  pendingBreaks_ += pending.interrupts;
  suspendNoted_ = suspendNoted_ || pending.suspend;
  resumeNoted_ = resumeNoted_ || pending.resumed;
  resizeNoted_ = resizeNoted_ || pending.resized;
}

void TerminalDevice::processSignals() {
  for (;;) {
    takeNotes();
    // An ending first: a program killed while stopped (kill %1 sends
    // SIGTERM, then SIGCONT) ends without redrawing from the background.
    if (terminateStatus_ != 0 || !taken_) return;
    if (suspendNoted_) {
      suspendNoted_ = false;
      suspend();
      // The SIGCONT that woke us is part of this suspend; the notes that
      // came while stopped are taken before anything is redrawn.
      resumeNoted_ = true;
      continue;
    }
    if (resumeNoted_) {
      resumeNoted_ = false;
      resizeNoted_ = false;  // the resume reads the size anyway
      resume();
    } else if (resizeNoted_) {
      resizeNoted_ = false;
      if (held_ && inForeground()) {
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
      decode(reinterpret_cast<const char*>(&byte), 1, now);
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
      inputDead_ = true;
    return;
  }
  char block[4096];
  const ssize_t n = ::read(input_, block, sizeof block);
  if (n > 0) {
    decode(block, static_cast<std::size_t>(n), now);
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    inputDead_ = true;
  }
}

void TerminalDevice::decode(const char* bytes, std::size_t count, KeyDecoder::Clock::time_point now) {
  std::string_view typed(bytes, count);
  if (!transcoder_.passesThrough()) {
    transcoded_.clear();
    transcoder_.transcode(typed, transcoded_);
    typed = transcoded_;
  }
  for (const char byte : typed) decoder_.push(static_cast<std::uint8_t>(byte), now);
}

namespace {

int millisecondsUntil(std::optional<KeyDecoder::Clock::time_point> deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(
      *deadline - KeyDecoder::Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
}

}  // namespace

Key TerminalDevice::noted(Key key) {
  if (key.kind == Key::Kind::Break || key.kind == Key::Kind::Terminate) endingReported_ = true;
  return key;
}

Key TerminalDevice::readKey() { return noted(takeKey()); }

Key TerminalDevice::waitForKey() { return noted(lookForKey()); }

Key TerminalDevice::takeKey() {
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

Key TerminalDevice::lookForKey() {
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
  if (inputIsTerminal_ && inForeground()) ::tcflush(input_, TCIFLUSH);
  transcoder_.clear();
  decoder_.clear();
  peeked_.reset();
}

std::optional<Key> TerminalDevice::pendingEnding() {
  // The common answer costs a few loads: no system call.
  if (!endingNoted()) return std::nullopt;
  processSignals();
  if (terminateStatus_ != 0) return noted(Key::terminate(terminateStatus_));
  if (pendingBreaks_ > 0) {
    pendingBreaks_ = 0;
    return noted(Key::ctrlBreak());
  }
  return std::nullopt;
}

void TerminalDevice::present(const Screen& screen) {
  processSignals();
  lastScreen_ = screen;
  // In the background the screen is only kept, for the redraw once the
  // program is in the foreground again.
  if (taken_ && held_ && !outputDead_ && inForeground()) send(writer_.frame(screen));
}

}  // namespace zev
