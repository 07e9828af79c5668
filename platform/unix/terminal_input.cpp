#include "platform/unix/terminal_input.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/unix/signals.hpp"
#include "platform/unix/terminal_output.hpp"
#include "platform/unix/wait_ready.hpp"

namespace zev {

namespace {

// More bytes waiting than a person types ahead, or than a key is long: a
// paste or a flood, read in blocks rather than a key at a time. The longest
// key is a sequence of 32 bytes (the decoder's bound); twice that leaves
// room for a key typed behind it.
constexpr int kTypeAheadBytes = 64;

// A read's block: a page, the most a terminal's line discipline hands over
// at once on most systems.
constexpr std::size_t kBlockBytes = 4096;

}  // namespace

TerminalInput::TerminalInput(int input, const cp437::GlyphSet& glyphs, KeyTranscoder keys,
                             bool ownDescriptor)
    : input_(input), readFd_(input), isTerminal_(::isatty(input) == 1), transcoder_(std::move(keys)) {
  decoder_.useCharacterSet(glyphs);
  decoder_.setEscDelay(KeyDecoder::escDelayFrom(std::getenv("ESCDELAY")));
  // Without one of our own, the terminal is read only as far as FIONREAD
  // says it holds bytes.
  if (isTerminal_ && ownDescriptor) {
    if (const int fd = openTerminalAgain(input, O_RDONLY); fd >= 0) {
      readFd_ = fd;
      ownFd_ = true;
    }
  }
}

TerminalInput::~TerminalInput() {
  if (ownFd_) ::close(readFd_);
}

void TerminalInput::handToDecoder(const std::uint8_t* bytes, std::size_t count,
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

bool TerminalInput::readAvailable() {
  const bool any = isTerminal_ ? readTerminal() : readScript();
  if (any) hook(InputPoint::AfterRead);
  return any;
}

bool TerminalInput::worthReading() const {
  return !dead_ && (!isTerminal_ || readable_ || knownWaiting_ > 0 || decoder_.hasInput());
}

int TerminalInput::waitingBeforeRead() {
  // Right after the wait the count is not asked: a key is read a byte at a
  // time up to its end, the common case of one key typed. Only when a read
  // stopped at the end of a key and more may be behind is the terminal
  // asked how much it holds. Without a descriptor of our own the read
  // blocks: then only the bytes the terminal says it holds are read.
  int waiting = knownWaiting_;
  if (waiting <= 0 && (stoppedAtKey_ || !ownFd_) && ::ioctl(input_, FIONREAD, &waiting) != 0)
    waiting = ownFd_ ? 1 : 0;
  stoppedAtKey_ = false;
  return waiting;
}

bool TerminalInput::readTerminal() {
  hook(InputPoint::BeforeRead);
  // Every byte that is already there is read before any deadline counts, so
  // a busy machine never breaks up a key whose bytes had all come. A few
  // bytes (what a person types ahead) are read one at a time, up to the end
  // of a key: what the program never asks for stays in the terminal's input
  // for the shell. More than that is a paste or a flood, taken in one read.
  // Our descriptor does not block: a Ctrl-C that flushed the input after
  // the wait ends in EAGAIN and back at the wait, never in a read that
  // sleeps through the ending.
  int waiting = waitingBeforeRead();
  if (waiting <= 0 && !ownFd_) return false;
  bool any = false;
  // A flood that is all one endless string would keep this loop going: an
  // ending stops it.
  while (!decoder_.keyReady() && !SignalWatch::endingNoted() && readOnce(waiting)) {
    any = true;
    if (!ownFd_ && waiting <= 0) break;
  }
  return any;
}

bool TerminalInput::readOnce(int& waiting) {
  std::uint8_t bytes[kBlockBytes];
  const std::size_t wanted = waiting <= kTypeAheadBytes ? 1
                             : ownFd_ ? sizeof bytes
                                      : std::min(sizeof bytes, static_cast<std::size_t>(waiting));
  const ssize_t n = ::read(readFd_, bytes, wanted);
  if (n <= 0) {
    readFailed(n);
    return false;
  }
  waiting -= static_cast<int>(n);
  knownWaiting_ = std::max(waiting, 0);
  stoppedAtKey_ = knownWaiting_ == 0;
  handToDecoder(bytes, static_cast<std::size_t>(n), KeyDecoder::Clock::now());
  return true;
}

void TerminalInput::readFailed(long result) {
  const int error = errno;
  knownWaiting_ = 0;
  stoppedAtKey_ = false;
  readable_ = false;
  if (result < 0 && error == EINTR) interrupted_ = true;
  if (result == 0 || (error != EINTR && error != EAGAIN && error != EWOULDBLOCK)) dead_ = true;
}

bool TerminalInput::readScript() {
  // A pipe or a file is read in blocks, and only once it says it has some.
  WaitOn in{input_, false};
  if (waitReady(&in, 1, 0) != WaitResult::Ready) return false;
  if (in.closed) {
    dead_ = true;
    return false;
  }
  hook(InputPoint::BeforeRead);
  std::uint8_t block[kBlockBytes];
  const ssize_t n = ::read(input_, block, sizeof block);
  if (n > 0) {
    handToDecoder(block, static_cast<std::size_t>(n), KeyDecoder::Clock::now());
    return true;
  }
  const int error = errno;
  if (n < 0 && error == EINTR) interrupted_ = true;
  if (n == 0 || (error != EINTR && error != EAGAIN)) dead_ = true;
  return false;
}

std::optional<int> TerminalInput::bytesWaiting() const {
  int waiting = 0;
  if (::ioctl(input_, FIONREAD, &waiting) != 0) return std::nullopt;
  return waiting;
}

bool TerminalInput::keysWaiting() {
  if (decoder_.keyReady() || knownWaiting_ > 0) return true;
  const std::optional<int> waiting = bytesWaiting();
  if (!waiting) return false;
  stoppedAtKey_ = false;
  if (*waiting <= 0) {
    // Nothing there now: the next key read goes to the wait at once.
    readable_ = false;
    return false;
  }
  knownWaiting_ = *waiting;
  return true;
}

void TerminalInput::drop(bool flush) {
  if (flush) ::tcflush(input_, TCIFLUSH);
  transcoder_.clear();
  decoder_.clear();
  knownWaiting_ = 0;
  stoppedAtKey_ = false;
}

}  // namespace zev
