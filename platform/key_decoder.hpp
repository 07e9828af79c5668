// Turns the bytes a terminal sends into keys. Pure: bytes and a clock in, keys
// out, no I/O, so a table of byte strings tests it and a lone Esc is tested
// with an injected clock instead of a sleep.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "platform/cp437.hpp"
#include "platform/key.hpp"

namespace zev {

class KeyDecoder {
 public:
  using Clock = std::chrono::steady_clock;
  // A lone ESC is the Esc key once nothing has come after it for this long.
  // Long enough for a link that splits the two bytes of a key's start, short
  // enough that Esc does not feel slow. ESCDELAY can change it.
  static constexpr std::chrono::milliseconds kDefaultEscDelay{100};
  // Longer Esc delays are not taken: the Esc key would wait longer than a
  // begun sequence does.
  static constexpr std::chrono::milliseconds kLongestEscDelay{1000};
  // Once a sequence has begun (ESC [, ESC O, a string, a mouse report, a
  // multi-byte character), the rest of it is awaited this long after its
  // last byte before it is given up: a slow link or a busy machine splits
  // keys far apart.
  static constexpr std::chrono::milliseconds kSequenceGuard{1000};

  // The Esc delay that an ESCDELAY value (milliseconds, as for ncurses
  // programs) asks for. No value, an empty one, anything but digits, or a
  // value past kLongestEscDelay gives kDefaultEscDelay.
  static std::chrono::milliseconds escDelayFrom(const char* value);
  void setEscDelay(std::chrono::milliseconds delay) { escDelay_ = delay; }

  // Feeds bytes that were there to read at `now`. A byte always joins what
  // is held, however late it comes: it was waiting, so it was sent with it.
  void push(std::uint8_t byte, Clock::time_point now);
  void push(const std::uint8_t* bytes, std::size_t count, Clock::time_point now);

  // The next complete key, if there is one at `now`. Bytes that cannot make a
  // key yet (an unfinished escape or UTF-8 sequence) wait for more input or
  // for their deadline; once `now` has reached it, they become a key by
  // themselves (a lone ESC the Esc key) or are dropped. Ask with a time past
  // the deadline only when no byte is waiting to be pushed.
  std::optional<Key> next(Clock::time_point now);

  // When the bytes held back become a key by themselves, if any are held.
  std::optional<Clock::time_point> deadline() const;

  // True when any byte is buffered, complete key or not.
  bool hasInput() const;
  // True when a complete key is there to be taken.
  bool keyReady() const { return !ready_.empty(); }

  // No byte will come any more (the end of the input): what is held becomes
  // now what it would at its deadline.
  void endOfInput();

  // Forgets everything buffered (Ctrl-Break drops typed-ahead keys).
  void clear();

  // Typed bytes 0x80-0xFF as characters of the terminal's character set,
  // when it has one byte per character; UTF-8 otherwise (the default).
  void useCharacterSet(const cp437::GlyphSet& glyphs);

 private:
  // The longest sequence kept: bytes of a longer one are still swallowed,
  // but no longer stored, so garbage cannot grow the buffer. A string
  // (an answer to a query some other program sent, a title) is bound by
  // it too: past this length the rest of it, up to its end, is dropped.
  static constexpr std::size_t kMaxSequence = 32;

  enum class Sequence : std::uint8_t {
    None,       // between keys
    Escape,     // ESC alone so far
    Csi,        // ESC [ ...
    LinuxFKey,  // ESC [ [ : the Linux console's F1-F5, one byte to come
    Ss3,        // ESC O ...
    Utf8,       // a multi-byte character, possibly after ESC (Alt+key)
    Mouse,      // ESC [ M: an old-style mouse report, three bytes to come
    String,     // ESC ] P _ ^ X: a string up to BEL or ST (ESC \)
    Charset,    // ESC # ( ): one byte to come
  };

  void feed(std::uint8_t byte);
  void feedBetweenKeys(std::uint8_t byte);
  void feedAscii(std::uint8_t byte, bool afterCarriageReturn);
  void feedEscape(std::uint8_t byte);
  // The sequence so far is given up, and `byte` counts by itself.
  void restartWith(std::uint8_t byte);
  void feedCsi(std::uint8_t byte);
  void feedUtf8(std::uint8_t byte);
  void startUtf8(std::uint8_t lead);
  void hold(std::uint8_t byte);
  void feedString(std::uint8_t byte);
  void finishSequence(Key key);
  // Ends a sequence that is no key at all (a mouse report, a string).
  void dropSequence();
  void abandonSequence();
  void emit(Key key) { ready_.push_back(key); }

  std::optional<cp437::GlyphSet> singleByte_;  // set: bytes 0x80-0xFF are characters
  std::string pending_;  // the unfinished sequence, at most kMaxSequence bytes
  Clock::time_point lastByteAt_{};
  std::chrono::milliseconds escDelay_ = kDefaultEscDelay;
  bool afterCarriageReturn_ = false;

  std::deque<Key> ready_;  // decoded keys not yet taken
  Sequence sequence_ = Sequence::None;
  bool rxvtShape_ = false;  // the CSI so far is ESC [ digits: "$" ends it
  bool altPrefix_ = false;  // the UTF-8 character follows an ESC
  bool skippingContinuations_ = false;  // after a bad UTF-8 sequence
  int mouseBytesLeft_ = 0;              // of an old-style mouse report
  bool stringEscape_ = false;           // the string's last byte was ESC
  int utf8Missing_ = 0;                 // continuation bytes still to come
  char32_t utf8Value_ = 0;
  std::uint8_t utf8SecondLow_ = 0x80;   // the valid range of the second byte,
  std::uint8_t utf8SecondHigh_ = 0xBF;  // which rules out overlongs/surrogates

  friend struct KeyDecoderProbe;  // lets the tests and the fuzzer check the bound
};

}  // namespace zev
