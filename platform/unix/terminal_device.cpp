#include "platform/unix/terminal_device.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

int millisecondsUntil(std::optional<KeyDecoder::Clock::time_point> deadline) {
  if (!deadline) return -1;
  // One more than the rounded-up rest: the wait's clock may run a little
  // behind ours, and a wait that ends a hair early only comes round again.
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*deadline - KeyDecoder::Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
}

int terminalOf(const TerminalInput& input, const TerminalOutput& output, int outputFd) {
  if (input.isTerminal()) return input.fd();
  return output.isTerminal() ? outputFd : -1;
}

}  // namespace

TerminalDevice::TerminalDevice(int input, int output, SignalWatch& signals,
                               const TerminalCaps& caps, const cp437::GlyphSet& glyphs,
                               KeyTranscoder keys, Descriptors descriptors)
    : signals_(signals),
      outputFd_(output),
      input_(input, glyphs, std::move(keys), descriptors == Descriptors::OwnWherePossible),
      output_(output, *this, descriptors),
      state_(input_.isTerminal() ? input : -1, terminalOf(input_, output_, output)),
      writer_(caps, glyphs),
      pacer_(*this) {}

TerminalDevice::~TerminalDevice() { release(); }

void TerminalDevice::takeTerminal() {
  if (state_.taken()) return;
  state_.saveModes();
  SignalWatch::armEmergencyRestore(input_.fd(), state_.savedModes(),
                                   output_.isTerminal() ? output_.fd() : -1,
                                   TerminalWriter::kEmergencyReset);
  // Started in the background, the program is stopped right here by the
  // system (SIGTTOU) until it is brought to the foreground.
  state_.takeBack();
  readSize();
}

void TerminalDevice::release() {
  if (!state_.taken()) return;
  // The last screen, put off while keys were waiting, is the one that stays,
  // at the size the terminal has now.
  if (!output_.stalled()) pacer_.released();
  if (state_.held() && state_.inForeground()) {
    if (output_.stalled()) {
      // One try, no wait. CAN ends whatever sequence the cut frame left
      // open on the terminal.
      output_.sendOnce(TerminalWriter::kEmergencyReset);
    } else {
      send(writer_.release());
    }
    state_.restoreModes();
  }
  output_.finish();
  state_.setHold(TerminalState::Hold::Released);
  SignalWatch::disarmEmergencyRestore();
}

void TerminalDevice::readSize() {
  if (!output_.isTerminal()) return;
  // A terminal that turns a line feed into CR LF (ONLCR, the default) lets
  // the writer reach column 1 of a row further down with line feeds alone.
  termios modes{};
  writer_.setLineFeedReturns(::tcgetattr(outputFd_, &modes) == 0 && (modes.c_oflag & OPOST) != 0 &&
                             (modes.c_oflag & ONLCR) != 0);
  if (const auto size = terminalSizeOf(outputFd_))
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

bool TerminalDevice::redraw() {
  writer_.invalidate();
  if (!lastScreen_ || !state_.held()) return false;
  send(writer_.frame(*lastScreen_));
  pacer_.drawnWhole();
  return true;
}

void TerminalDevice::suspend() {
  if (state_.held() && state_.inForeground()) {
    send(writer_.release());
    state_.giveBack(TerminalState::Hold::Suspended);
  }
  SignalWatch::suspendProcess();
}

bool TerminalDevice::resume() {
  // Continued in the background (bg, or the shell's SIGCONT after a kill):
  // the terminal is the foreground job's, and a mode change or a redraw
  // would only stop the program again. It takes the terminal back when a
  // SIGCONT finds it in the foreground.
  if (!state_.inForeground()) {
    if (!state_.held()) state_.setHold(TerminalState::Hold::Background);
    return false;
  }
  state_.takeBack();
  readSize();
  return redraw();
}

void TerminalDevice::takeNotes() {
  state_.forgetForeground();
  notesDue_ = true;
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

bool TerminalDevice::processStop() {
  if (suspendNoted_) {
    suspendNoted_ = false;
    suspend();
    // The SIGCONT that woke us is part of this suspend.
    resumeNoted_ = true;
    return true;
  }
  return false;
}

bool TerminalDevice::processSignals() {
  do {
    takeNotes();
    notesDue_ = false;
    // An ending first: a program killed while stopped (kill %1 sends
    // SIGTERM, then SIGCONT) ends without redrawing from the background.
    if (terminateStatus_ != 0 || !state_.taken()) return false;
  } while (processStop());
  bool drawn = false;
  if (resumeNoted_) {
    drawn = resume();  // which reads the size anyway
  } else if (resizeNoted_ && state_.held() && state_.inForeground()) {
    readSize();
    drawn = redraw();
  }
  resumeNoted_ = resizeNoted_ = false;
  return drawn;
}

std::optional<Key> TerminalDevice::ending() {
  // An ending is seen at once, without a system call; the other notes
  // (suspend, resize) at the next wait or frame, which during a paste is
  // at most the type-ahead bound away.
  if (input_.takeInterrupted()) notesDue_ = true;
  if (notesDue_ || SignalWatch::endingNoted()) processSignals();
  if (const auto first = firstEnding()) return first;
  if (output_.dead()) return Key::ctrlBreak();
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

bool TerminalDevice::mayRead() {
  // In the background the terminal's input is the shell's: a read would only
  // stop the program again (SIGTTIN), so only a signal ends a wait there
  // (SIGCONT, when the shell brings the program back).
  return !input_.dead() && (!input_.isTerminal() || state_.inForeground());
}

TerminalDevice::Wait TerminalDevice::waitForInput(int timeoutMs) {
  pacer_.beforeWait(timeoutMs);
  input_.hook(InputPoint::BeforeWait);
  WaitOn fds[2] = {{signals_.wakeFd(), false}, {mayRead() ? input_.fd() : -1, false}};
  const WaitResult result = waitReady(fds, 2, timeoutMs);
  if (timeoutMs != 0) state_.forgetForeground();
  if (result == WaitResult::Interrupted || fds[0].ready) notesDue_ = true;
  if (result == WaitResult::Unwaitable) {
    output_.unwaitable();  // see TerminalOutput
    return Wait::Dead;
  }
  // A signal (EINTR or the wake pipe) is read at the top of the loop; a
  // timeout means the decoder's deadline has come.
  if (result != WaitResult::Ready || fds[0].ready) return Wait::Woken;
  if (fds[1].closed) return Wait::Dead;  // a descriptor that is not there at all
  if (!fds[1].ready) return Wait::Woken;
  input_.markReadable();
  return Wait::Readable;
}

bool TerminalDevice::keysWaiting() { return peeked_ || input_.keysWaiting(); }

Key TerminalDevice::noted(Key key) {
  if (key.kind == Key::Kind::Break || key.kind == Key::Kind::Terminate) endingReported_ = true;
  return key;
}

Key TerminalDevice::readKey() { return noted(takeKey()); }

Key TerminalDevice::waitForKey() { return noted(lookForKey()); }

std::optional<Key> TerminalDevice::keyAtHand() {
  if (peeked_) return std::exchange(peeked_, std::nullopt);
  KeyDecoder& decoder = input_.decoder();
  if (decoder.keyReady()) return decoder.next(KeyDecoder::Clock::now());
  return std::nullopt;
}

std::optional<Key> TerminalDevice::settleHeld() {
  KeyDecoder& decoder = input_.decoder();
  if (input_.dead()) decoder.endOfInput();
  return decoder.next(KeyDecoder::Clock::now());
}

Key TerminalDevice::takeKey() {
  for (;;) {
    if (const auto end = ending()) return *end;
    if (const auto key = keyAtHand()) return handedOut(*key);
    // What is waiting first; only then may a held sequence run out.
    if (input_.worthReading() && mayRead() && input_.readAvailable()) continue;
    if (input_.decoder().hasInput()) {
      if (const auto key = settleHeld()) return handedOut(*key);
      if (!input_.decoder().hasInput()) continue;  // a string or report given up
    }
    if (input_.dead()) return Key::ctrlBreak();
    if (waitForInput(millisecondsUntil(input_.decoder().deadline())) == Wait::Dead)
      input_.markDead();
  }
}

Key TerminalDevice::handedOut(Key key) {
  pacer_.keyTaken();
  return key;
}

Key TerminalDevice::lookForKey() {
  for (;;) {
    if (const auto end = ending()) return *end;
    if (peeked_ || input_.decoder().hasInput()) return peeked_.value_or(Key::noCharacter());
    if (input_.dead()) return Key::ctrlBreak();
    const Wait wait = waitForInput(-1);
    if (wait == Wait::Dead) input_.markDead();
    if (wait != Wait::Readable) continue;
    if (input_.isTerminal()) {
      // A terminal is only looked at: the key stays in its input. Readable
      // with nothing in it is a hang-up, or a Ctrl-C that flushed the key,
      // whose note is there by now.
      if (input_.bytesWaiting() == 0) {
        if (!SignalWatch::endingNoted()) input_.markDead();
        continue;
      }
      return Key::noCharacter();
    }
    input_.readAvailable();
    if (input_.decoder().keyReady()) peeked_ = input_.decoder().next(KeyDecoder::Clock::now());
  }
}

void TerminalDevice::dropTypeAhead() {
  input_.drop(input_.isTerminal() && state_.inForeground());
  peeked_.reset();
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
  // A script's output keeps a frame per key, as before: only a terminal's
  // keys put a frame off.
  if (!input_.isTerminal() || !state_.taken()) {
    catchUp();
    sendFrame();
    return;
  }
  pacer_.presented(SignalWatch::endingNoted());
}

bool TerminalDevice::catchUp() {
  if (input_.takeInterrupted()) notesDue_ = true;
  return (notesDue_ || SignalWatch::anyNoted()) && processSignals();
}

void TerminalDevice::sendFrame() {
  // In the background the screen is only kept, for the redraw once the
  // program is in the foreground again.
  if (!lastScreen_ || !state_.held() || output_.dead() || !state_.inForeground()) return;
  send(writer_.frame(*lastScreen_));
}

}  // namespace zev
