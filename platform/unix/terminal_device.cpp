#include "platform/unix/terminal_device.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/unix/wait_ready.hpp"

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

// A frame asked for while more keys are waiting (type-ahead, a paste) is put
// off until they are taken, as curses does, but never longer than this: a
// long paste still shows how far it has got.
constexpr auto kTypeAheadBound = std::chrono::milliseconds{50};

// More bytes waiting than a person types ahead, or than a key is long: a
// paste or a flood, read in blocks rather than a key at a time.
constexpr int kTypeAheadBytes = 64;

// Opens the terminal behind `fd` once more, with `flags` of its own: the
// same terminal, or -1. O_NONBLOCK on the descriptor we were given would
// change it for the shell and everyone else sharing it, and stay behind
// after a crash.
int openAgain(int fd, int flags) {
  char name[256];
  if (::ttyname_r(fd, name, sizeof name) != 0) return -1;
  const int opened = ::open(name, flags | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (opened < 0) return -1;  // not ours to open (another user's terminal)
  struct stat given {};
  struct stat again {};
  const int got = ::fcntl(opened, F_GETFL);
  if (::fstat(fd, &given) != 0 || ::fstat(opened, &again) != 0 || given.st_rdev != again.st_rdev ||
      got == -1 || (got & O_NONBLOCK) == 0 || opened > highestWaitableDescriptor()) {
    ::close(opened);
    return -1;
  }
  return opened;
}

// tcsetattr() reports success when any part of the change was made: the
// modes are read back to know.
bool setModes(int fd, const termios& wanted) {
  for (int tries = 0; tries < 3; ++tries) {
    if (::tcsetattr(fd, TCSANOW, &wanted) != 0) {
      if (errno == EINTR) continue;
      return false;
    }
    termios now{};
    if (::tcgetattr(fd, &now) != 0) return false;
    if (now.c_iflag == wanted.c_iflag && now.c_lflag == wanted.c_lflag &&
        now.c_cc[VMIN] == wanted.c_cc[VMIN] && now.c_cc[VTIME] == wanted.c_cc[VTIME])
      return true;
  }
  return false;
}

}  // namespace

TerminalDevice::TerminalDevice(int input, int output, SignalWatch& signals,
                               const TerminalCaps& caps, const cp437::GlyphSet& glyphs,
                               KeyTranscoder keys)
    : input_(input),
      output_(output),
      writeFd_(output),
      readFd_(input),
      signals_(signals),
      inputIsTerminal_(::isatty(input) == 1),
      outputIsTerminal_(::isatty(output) == 1),
      writer_(caps, glyphs),
      transcoder_(std::move(keys)) {
  decoder_.useCharacterSet(glyphs);
  decoder_.setEscDelay(KeyDecoder::escDelayFrom(std::getenv("ESCDELAY")));
  openOwnDescriptors();
}

TerminalDevice::~TerminalDevice() {
  release();
  if (ownWriteFd_) ::close(writeFd_);
  if (ownReadFd_) ::close(readFd_);
}

void TerminalDevice::openOwnDescriptors() {
  // Without one of our own, output blocks as before, and the terminal is
  // read only as far as FIONREAD says it holds bytes.
  if (outputIsTerminal_) {
    if (const int fd = openAgain(output_, O_WRONLY); fd >= 0) {
      writeFd_ = fd;
      ownWriteFd_ = true;
    }
  }
  if (inputIsTerminal_) {
    if (const int fd = openAgain(input_, O_RDONLY); fd >= 0) {
      readFd_ = fd;
      ownReadFd_ = true;
    }
  }
}

void TerminalDevice::setRawModes() {
  if (!modesSaved_) return;
  termios raw = savedModes_;
  // Every byte arrives as typed, whatever stty an earlier program left:
  // Enter as 13 (no ICRNL, IGNCR or INLCR), the eighth bit kept (no ISTRIP),
  // no parity marks or checks added or dropping bytes (no PARMRK, INPCK),
  // no up-casing (IUCLC, where it exists). Ctrl-S and Ctrl-Q are keys (no
  // IXON). IXOFF stays as found: it only lets the system pause a sender
  // while our input is full (a paste over a serial line), and changes no
  // byte. Ctrl-V does not swallow the key after it (no IEXTEN). ISIG stays:
  // Ctrl-C is SIGINT, Ctrl-Z SIGTSTP.
  tcflag_t changesBytes = IGNCR | INLCR | ICRNL | ISTRIP | PARMRK | INPCK | IXON;
#ifdef IUCLC
  changesBytes |= IUCLC;
#endif
  raw.c_iflag &= ~changesBytes;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.c_lflag |= ISIG;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // A terminal that will not take the modes (gone, or not a terminal after
  // all) is read as it is; its hang-up ends the run at the first key.
  setModes(input_, raw);
}

void TerminalDevice::restoreModes() {
  // TCSANOW, not TCSAFLUSH: keys typed but never read stay for the shell.
  if (modesSaved_) setModes(input_, savedModes_);
}

bool TerminalDevice::inForeground() {
  if (foreground_) return *foreground_;
  const int terminal = inputIsTerminal_ ? input_ : outputIsTerminal_ ? output_ : -1;
  if (terminal < 0) return *(foreground_ = true);
  if (ownGroup_ == 0) ownGroup_ = ::getpgrp();
  // A terminal that is not our controlling terminal has no say (ENOTTY).
  const pid_t foreground = ::tcgetpgrp(terminal);
  return *(foreground_ = foreground < 0 || foreground == ownGroup_);
}

void TerminalDevice::takeTerminal() {
  if (taken_) return;
  // Only the process itself moves to another group (setpgid, setsid), and
  // this one does not: its group is asked once a run.
  ownGroup_ = ::getpgrp();
  foreground_.reset();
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
  // The last screen, put off while keys were waiting, is the one that stays.
  if (frameDeferred_ && !outputStalled_) sendFrame();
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
      notesDue_ = true;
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
  WaitOn fds[2] = {{writeFd_, true}, {ending ? -1 : signals_.wakeFd(), false}};
  const WaitResult result = waitReady(fds, 2, ending ? kStalledOutputGraceMs : -1);
  foreground_.reset();
  if (result == WaitResult::Interrupted || fds[1].ready) notesDue_ = true;
  if (result == WaitResult::TimedOut && ending) {
    outputStalled_ = true;
  } else if (result == WaitResult::Interrupted) {
    takeNotes();  // a signal came
  } else if (result == WaitResult::Unwaitable) {
    // A descriptor past what the system's wait can take (select() on
    // macOS with too many files open): the terminal cannot be used at all.
    outputError_ = EMFILE;
    outputDead_ = true;
  } else if (fds[0].closed) {
    outputError_ = EBADF;
    outputDead_ = true;
  } else if (fds[1].ready) {
    takeNotes();
  }
  // Writable, an error or a hang-up: the next write tells which.
}

void TerminalDevice::redraw() {
  writer_.invalidate();
  frameDeferred_ = false;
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
  foreground_.reset();
  const PendingSignals pending = signals_.take();
  if (pending.terminateBy != 0 && terminateStatus_ == 0) {
    terminateStatus_ = 128 + pending.terminateBy;
    // A Ctrl-Break still to be handed out came before the signal when an
    // earlier look took it, or when the watch saw it first.
    breakFirst_ = pendingBreaks_ > 0 || (pending.interruptFirst && pending.interrupts > 0);
  }
  pendingBreaks_ += pending.interrupts;
  suspendNoted_ = suspendNoted_ || pending.suspend;
  resumeNoted_ = resumeNoted_ || pending.resumed;
  resizeNoted_ = resizeNoted_ || pending.resized;
}

void TerminalDevice::processSignals() {
  notesDue_ = false;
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
  // An ending is seen at once, without a system call; the other notes
  // (suspend, resize) at the next wait or frame, which during a paste is
  // at most the type-ahead bound away.
  if (notesDue_ || SignalWatch::endingNoted()) processSignals();
  if (const auto first = firstEnding()) return first;
  if (outputDead_) return Key::ctrlBreak();
  return std::nullopt;
}

std::optional<Key> TerminalDevice::firstEnding() {
  // The first ending decides the status: a Ctrl-Break that came before the
  // ending signal is handed out first, once, as every Ctrl-Break is; the
  // signal's ending stays for every look after it.
  if (pendingBreaks_ > 0 && (terminateStatus_ == 0 || breakFirst_)) {
    pendingBreaks_ = 0;
    breakFirst_ = false;
    return Key::ctrlBreak();
  }
  if (terminateStatus_ != 0) return Key::terminate(terminateStatus_);
  return std::nullopt;
}

TerminalDevice::Wait TerminalDevice::waitForInput(int timeoutMs) {
  // The screen shown while the program really waits is the last one asked for.
  if (frameDeferred_ && timeoutMs != 0) sendFrame();
  hook(InputPoint::BeforeWait);
  // In the background the terminal's input is the shell's: a read would only
  // stop the program again (SIGTTIN), so only a signal ends this wait there
  // (SIGCONT, when the shell brings the program back).
  const bool inputWatched = !inputDead_ && (!inputIsTerminal_ || inForeground());
  WaitOn fds[2] = {{signals_.wakeFd(), false}, {inputWatched ? input_ : -1, false}};
  const WaitResult result = waitReady(fds, 2, timeoutMs);
  if (timeoutMs != 0) foreground_.reset();
  if (result == WaitResult::Interrupted || fds[0].ready) notesDue_ = true;
  if (result == WaitResult::Unwaitable) {
    outputError_ = EMFILE;  // see waitForOutput
    outputDead_ = true;
    return Wait::Dead;
  }
  // A signal (EINTR or the wake pipe) is read at the top of the loop; a
  // timeout means the decoder's deadline has come.
  if (result != WaitResult::Ready || fds[0].ready) return Wait::Woken;
  if (fds[1].closed) return Wait::Dead;  // a descriptor that is not there at all
  if (!fds[1].ready) return Wait::Woken;
  inputReadable_ = true;
  return Wait::Readable;
}

void TerminalDevice::handToDecoder(const std::uint8_t* bytes, std::size_t count,
                                   KeyDecoder::Clock::time_point now) {
  if (transcoder_.passesThrough()) {
    decoder_.push(bytes, count, now);
    return;
  }
  // In a multibyte set other than UTF-8 the decoder sees UTF-8: the
  // transcoder holds a character cut by the read for the next one.
  transcoded_.clear();
  transcoder_.transcode(std::string_view(reinterpret_cast<const char*>(bytes), count), transcoded_);
  decoder_.push(reinterpret_cast<const std::uint8_t*>(transcoded_.data()), transcoded_.size(), now);
}

bool TerminalDevice::readAvailable() {
  if (inputIsTerminal_ && !inForeground()) return false;  // see waitForInput
  const bool any = inputIsTerminal_ ? readTerminal() : readScript();
  if (any) hook(InputPoint::AfterRead);
  return any;
}

bool TerminalDevice::readTerminal() {
  hook(InputPoint::BeforeRead);
  // Every byte that is already there is read before any deadline counts, so
  // a busy machine never breaks up a key whose bytes had all come. A few
  // bytes (what a person types ahead) are read one at a time, up to the end
  // of a key: what the program never asks for stays in the terminal's input
  // for the shell. More than that is a paste or a flood, taken in one read.
  // The descriptor does not block: a Ctrl-C that flushed the input after
  // the wait ends in EAGAIN and back at the wait, never in a read that
  // sleeps through the ending.
  // Right after the wait the count is not asked: a key is read a byte at a
  // time up to its end, the common case of one key typed. Only when a read
  // stopped at the end of a key and more may be behind is the terminal
  // asked how much it holds. Without a descriptor of our own the read
  // blocks: then only the bytes the terminal says it holds are read.
  int waiting = knownWaiting_;
  if (waiting <= 0 && (stoppedAtKey_ || !ownReadFd_) &&
      ::ioctl(input_, FIONREAD, &waiting) != 0)
    waiting = ownReadFd_ ? 1 : 0;
  stoppedAtKey_ = false;
  if (waiting <= 0 && !ownReadFd_) return false;
  bool any = false;
  // A flood that is all one endless string would keep this loop going: an
  // ending stops it.
  while (!decoder_.keyReady() && !SignalWatch::endingNoted()) {
    std::uint8_t bytes[4096];
    const std::size_t wanted = waiting <= kTypeAheadBytes ? 1
                               : ownReadFd_ ? sizeof bytes
                                            : std::min(sizeof bytes, static_cast<std::size_t>(waiting));
    const ssize_t n = ::read(readFd_, bytes, wanted);
    if (n > 0) {
      any = true;
      waiting -= static_cast<int>(n);
      knownWaiting_ = waiting > 0 ? waiting : 0;
      handToDecoder(bytes, static_cast<std::size_t>(n), KeyDecoder::Clock::now());
      if (!ownReadFd_ && waiting <= 0) break;
      stoppedAtKey_ = knownWaiting_ == 0;
      continue;
    }
    knownWaiting_ = 0;
    stoppedAtKey_ = false;
    inputReadable_ = false;
    if (n < 0 && errno == EINTR) notesDue_ = true;
    if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) inputDead_ = true;
    break;
  }
  return any;
}

bool TerminalDevice::readScript() {
  // A pipe or a file is read in blocks, and only once it says it has some.
  WaitOn in{input_, false};
  if (waitReady(&in, 1, 0) != WaitResult::Ready) return false;
  if (in.closed) {
    inputDead_ = true;
    return false;
  }
  hook(InputPoint::BeforeRead);
  std::uint8_t block[4096];
  const ssize_t n = ::read(input_, block, sizeof block);
  if (n > 0) {
    handToDecoder(block, static_cast<std::size_t>(n), KeyDecoder::Clock::now());
    return true;
  }
  if (n < 0 && errno == EINTR) notesDue_ = true;
  if (n == 0 || (errno != EINTR && errno != EAGAIN)) inputDead_ = true;
  return false;
}

bool TerminalDevice::keysWaiting() {
  if (peeked_ || decoder_.keyReady() || knownWaiting_ > 0) return true;
  int waiting = 0;
  if (::ioctl(input_, FIONREAD, &waiting) != 0) return false;
  stoppedAtKey_ = false;
  if (waiting <= 0) {
    // Nothing there now: the next key read goes to the wait at once.
    inputReadable_ = false;
    return false;
  }
  knownWaiting_ = waiting;
  return true;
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
      return handedOut(key);
    }
    if (decoder_.keyReady()) return handedOut(*decoder_.next(KeyDecoder::Clock::now()));
    // What is waiting first; only then may a held sequence run out. A
    // terminal is read when the wait said it is readable, or when a read or
    // a count left bytes behind; else the wait comes first.
    if (!inputDead_ && (!inputIsTerminal_ || inputReadable_ || knownWaiting_ > 0 ||
                        decoder_.hasInput()) &&
        readAvailable())
      continue;
    if (decoder_.hasInput()) {
      if (inputDead_) decoder_.endOfInput();
      if (const auto key = decoder_.next(KeyDecoder::Clock::now())) return handedOut(*key);
      if (!decoder_.hasInput()) continue;  // a string or report given up
    }
    if (inputDead_) return Key::ctrlBreak();
    if (waitForInput(millisecondsUntil(decoder_.deadline())) == Wait::Dead) inputDead_ = true;
  }
}

Key TerminalDevice::handedOut(Key key) {
  // The last key that was waiting is taken: what the program does with it
  // may take a while (a file search), and the screen shows where it is.
  if (frameDeferred_ && !keysWaiting()) sendFrame();
  return key;
}

Key TerminalDevice::lookForKey() {
  for (;;) {
    if (const auto end = ending()) return *end;
    if (peeked_ || decoder_.hasInput()) return peeked_.value_or(Key::noCharacter());
    if (inputDead_) return Key::ctrlBreak();
    const Wait wait = waitForInput(-1);
    if (wait == Wait::Dead) inputDead_ = true;
    if (wait != Wait::Readable) continue;
    if (inputIsTerminal_) {
      // A terminal is only looked at: the key stays in its input. Readable
      // with nothing in it is a hang-up, or a Ctrl-C that flushed the key,
      // whose note is there by now.
      int waiting = 0;
      if (::ioctl(input_, FIONREAD, &waiting) == 0 && waiting == 0) {
        if (!SignalWatch::endingNoted()) inputDead_ = true;
        continue;
      }
      return Key::noCharacter();
    }
    readScript();
    if (decoder_.keyReady()) peeked_ = decoder_.next(KeyDecoder::Clock::now());
  }
}

void TerminalDevice::dropTypeAhead() {
  if (inputIsTerminal_ && inForeground()) ::tcflush(input_, TCIFLUSH);
  transcoder_.clear();
  decoder_.clear();
  peeked_.reset();
  knownWaiting_ = 0;
  stoppedAtKey_ = false;
}

std::optional<Key> TerminalDevice::pendingEnding() {
  // The common answer costs a few loads: no system call.
  if (!endingNoted()) return std::nullopt;
  processSignals();
  if (const auto first = firstEnding()) return noted(*first);
  return std::nullopt;
}

void TerminalDevice::present(const Screen& screen) {
  lastScreen_ = screen;
  // More keys already there: this screen would be gone again at once. A
  // script's output keeps a frame per key, as before.
  if (inputIsTerminal_ && taken_ && !SignalWatch::endingNoted() &&
      KeyDecoder::Clock::now() - lastFrameAt_ < kTypeAheadBound && keysWaiting()) {
    frameDeferred_ = true;
    return;
  }
  if (notesDue_ || SignalWatch::anyNoted()) processSignals();
  sendFrame();
}

void TerminalDevice::sendFrame() {
  frameDeferred_ = false;
  // In the background the screen is only kept, for the redraw once the
  // program is in the foreground again.
  if (!lastScreen_ || !taken_ || !held_ || outputDead_ || !inForeground()) return;
  send(writer_.frame(*lastScreen_));
  lastFrameAt_ = KeyDecoder::Clock::now();
}

}  // namespace zev
