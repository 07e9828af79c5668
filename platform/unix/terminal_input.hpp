// The keys' way from the terminal: reads, the transcoder of a multibyte
// character set, and the decoder. A terminal is read through a non-blocking
// opening of its own, a key's bytes at a time; anything else (a pipe, a file)
// in blocks, as scripted keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/key_decoder.hpp"
#include "platform/unix/charset.hpp"

namespace zev {

// The points of a key wait where an ending may come; the tests make one come
// at each of them on purpose.
enum class InputPoint { BeforeWait, BeforeRead, AfterRead };

class TerminalInput {
 public:
  // `ownDescriptor` false: the descriptor given is read, as when the
  // terminal is not ours to open again.
  TerminalInput(int input, const cp437::GlyphSet& glyphs, KeyTranscoder keys, bool ownDescriptor);
  ~TerminalInput();
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;

  bool isTerminal() const { return isTerminal_; }
  // The descriptor a wait for keys watches.
  int fd() const { return input_; }

  KeyDecoder& decoder() { return decoder_; }
  const KeyDecoder& decoder() const { return decoder_; }

  void setHook(std::function<void(InputPoint)> hook) { hook_ = std::move(hook); }
  void hook(InputPoint point) const {
    if (hook_) hook_(point);
  }

  // Feeds the decoder with what is waiting, without blocking: from a
  // terminal the bytes of one key, from anything else a block. True when
  // anything came.
  bool readAvailable();
  // True when the key loops should read before they wait: the wait said the
  // terminal is readable, or a read or a count left bytes behind, or a key
  // is half read. Anything but a terminal is only read once it says so.
  bool worthReading() const;
  // True when a key, or a byte of one, is waiting beyond what is decoded.
  bool keysWaiting();
  // Whether the terminal holds bytes to read now; nothing when it will not say.
  std::optional<int> bytesWaiting() const;
  // The wait found the input readable.
  void markReadable() { readable_ = true; }

  // End of input or hang-up seen.
  bool dead() const { return dead_; }
  void markDead() { dead_ = true; }
  // A read was cut short by a signal since the last call.
  bool takeInterrupted() { return std::exchange(interrupted_, false); }

  // Forgets every byte typed ahead, in the terminal's input too when `flush`.
  void drop(bool flush);

 private:
  bool readTerminal();
  bool readScript();
  // What the terminal holds before a read, as far as it is asked.
  int waitingBeforeRead();
  // One read of a block that `waiting` allows; false when nothing came.
  bool readOnce(int& waiting);
  void readFailed(long result);
  // Where every byte read goes on to the decoder.
  void handToDecoder(const std::uint8_t* bytes, std::size_t count, KeyDecoder::Clock::time_point now);

  int input_;
  int readFd_;  // input_, or our own non-blocking opening of it
  bool ownFd_ = false;
  bool isTerminal_;
  int knownWaiting_ = 0;        // bytes the terminal said it holds, not read since
  bool readable_ = false;       // the wait said so, and no read has found it empty since
  bool stoppedAtKey_ = false;   // the last read stopped at the end of a key, more maybe behind
  bool dead_ = false;
  bool interrupted_ = false;
  KeyTranscoder transcoder_;
  std::string transcoded_;
  KeyDecoder decoder_;
  std::function<void(InputPoint)> hook_;
};

}  // namespace zev
