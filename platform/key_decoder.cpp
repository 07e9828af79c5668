#include "platform/key_decoder.hpp"

#include <utility>

#include "platform/cp437.hpp"

namespace zev {
namespace {

constexpr std::uint8_t kCtrlC = 0x03;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kDelete = 0x7F;

constexpr bool between(std::uint8_t byte, std::uint8_t low, std::uint8_t high) {
  return byte >= low && byte <= high;
}

bool isContinuation(std::uint8_t byte) { return between(byte, 0x80, 0xBF); }

}  // namespace

std::chrono::milliseconds KeyDecoder::escDelayFrom(const char* value) {
  if (value == nullptr || *value == '\0') return kDefaultEscDelay;
  long long milliseconds = 0;
  for (const char* c = value; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return kDefaultEscDelay;  // a sign, blanks, "50ms"
    milliseconds = milliseconds * 10 + (*c - '0');
    if (milliseconds > kLongestEscDelay.count()) return kDefaultEscDelay;
  }
  return std::chrono::milliseconds{milliseconds};
}

void KeyDecoder::push(std::uint8_t byte, Clock::time_point now) {
  lastByteAt_ = now;
  feed(byte);
}

void KeyDecoder::push(const std::uint8_t* bytes, std::size_t count, Clock::time_point now) {
  if (count == 0) return;
  lastByteAt_ = now;
  for (std::size_t i = 0; i < count; ++i) feed(bytes[i]);
}

std::optional<Key> KeyDecoder::next(Clock::time_point now) {
  if (ready_.empty() && sequence_ != Sequence::None && now >= *deadline()) abandonSequence();
  if (ready_.empty()) return std::nullopt;
  Key key = ready_.front();
  ready_.pop_front();
  return key;
}

std::optional<KeyDecoder::Clock::time_point> KeyDecoder::deadline() const {
  if (sequence_ == Sequence::None) return std::nullopt;
  return lastByteAt_ + (sequence_ == Sequence::Escape ? escDelay_ : kSequenceGuard);
}

bool KeyDecoder::hasInput() const { return !ready_.empty() || sequence_ != Sequence::None; }

void KeyDecoder::endOfInput() {
  if (sequence_ != Sequence::None) abandonSequence();
}

void KeyDecoder::clear() {
  std::optional<cp437::GlyphSet> characterSet = std::move(singleByte_);
  const std::chrono::milliseconds escDelay = escDelay_;
  *this = KeyDecoder{};
  singleByte_ = std::move(characterSet);
  escDelay_ = escDelay;
}

void KeyDecoder::useCharacterSet(const cp437::GlyphSet& glyphs) {
  if (glyphs.singleByteInput())
    singleByte_ = glyphs;
  else
    singleByte_.reset();
}

void KeyDecoder::feed(std::uint8_t byte) {
  switch (sequence_) {
    case Sequence::None: feedBetweenKeys(byte); return;
    case Sequence::Escape: feedEscape(byte); return;
    case Sequence::Csi: feedCsi(byte); return;
    case Sequence::LinuxFKey:
      // One printable byte ends it: ESC [ [ A is F1.
      if (between(byte, 0x20, 0x7E))
        finishSequence(Key::noCharacter());
      else
        restartWith(byte);
      return;
    case Sequence::Ss3:
      // Konsole and old xterms put a modifier in here too: ESC O 2 P.
      if (between(byte, 0x20, 0x3F))
        hold(byte);
      else if (between(byte, 0x40, 0x7E))
        finishSequence(Key::noCharacter());
      else
        restartWith(byte);
      return;
    case Sequence::Utf8: feedUtf8(byte); return;
    case Sequence::Mouse:
      // Button and position as bytes of any value: nothing to check.
      hold(byte);
      if (--mouseBytesLeft_ == 0) dropSequence();
      return;
    case Sequence::String: feedString(byte); return;
    case Sequence::Charset:
      if (between(byte, 0x20, 0x7E))
        dropSequence();
      else
        restartWith(byte);
      return;
  }
}

void KeyDecoder::restartWith(std::uint8_t byte) {
  abandonSequence();
  feed(byte);
}

void KeyDecoder::feedEscape(std::uint8_t byte) {
  if (byte == '[') {
    sequence_ = Sequence::Csi;
    rxvtShape_ = true;
    hold(byte);
  } else if (byte == 'O') {
    sequence_ = Sequence::Ss3;
    hold(byte);
  } else if (byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X') {
    // OSC, DCS, APC, PM, SOS: a terminal's answer or a string that some
    // program echoed back. Never a key, whatever it holds.
    sequence_ = Sequence::String;
    stringEscape_ = false;
    hold(byte);
  } else if (byte == '#' || byte == '(' || byte == ')') {
    // Line size and character set designations, echoed back.
    sequence_ = Sequence::Charset;
    hold(byte);
  } else if (byte == kEsc || byte == kCtrlC) {
    // ESC ESC is Esc and a fresh start, not Alt+Esc: two Esc keys in a
    // script stay two. Ctrl-C is never eaten as Alt+Ctrl-C.
    restartWith(byte);
  } else if (!singleByte_ && between(byte, 0xC2, 0xF4)) {
    altPrefix_ = true;
    startUtf8(byte);
  } else {
    // Alt with a key: DOS has no character for it.
    finishSequence(Key::noCharacter());
    skippingContinuations_ = byte >= 0x80 && !singleByte_;
  }
}

void KeyDecoder::feedBetweenKeys(std::uint8_t byte) {
  if (skippingContinuations_) {
    if (isContinuation(byte)) return;
    skippingContinuations_ = false;
  }
  const bool afterCarriageReturn = std::exchange(afterCarriageReturn_, false);
  if (byte == kEsc) {
    sequence_ = Sequence::Escape;
    hold(byte);
  } else if (byte < 0x80) {
    feedAscii(byte, afterCarriageReturn);
  } else if (singleByte_) {
    // A character of the locale's own set, one byte each: Latin-1's 0xE9
    // is the e with acute accent, which code page 437 holds as 0x82.
    const std::optional<std::uint8_t> cell = singleByte_->typed(byte);
    emit(cell ? Key::character(*cell) : Key::noCharacter());
  } else if (between(byte, 0xC2, 0xF4)) {
    startUtf8(byte);
  } else {
    // A stray continuation byte, or a lead byte no valid character uses.
    emit(Key::noCharacter());
    skippingContinuations_ = true;
  }
}

void KeyDecoder::feedAscii(std::uint8_t byte, bool afterCarriageReturn) {
  switch (byte) {
    case kCarriageReturn:
      emit(Key::character(kEnter));
      afterCarriageReturn_ = true;
      break;
    case kLineFeed:
      // A script's line end may be "\n" or "\r\n"; either is one Enter.
      if (!afterCarriageReturn) emit(Key::character(kEnter));
      break;
    case kDelete:
    case kBackspace: emit(Key::character(kBackspace)); break;
    case kCtrlC: emit(Key::ctrlBreak()); break;
    default: emit(Key::character(byte)); break;
  }
}

void KeyDecoder::feedCsi(std::uint8_t byte) {
  if (byte == '[' && pending_.size() == 2) {
    sequence_ = Sequence::LinuxFKey;
    hold(byte);
  } else if (byte == 'M' && pending_.size() == 2) {
    // xterm's X10 and normal mouse reports, left on by a program that
    // crashed: ESC [ M and three raw bytes (xterm's ctlseqs, "Mouse
    // Tracking"), which would read as typed letters otherwise.
    sequence_ = Sequence::Mouse;
    mouseBytesLeft_ = 3;
    hold(byte);
  } else if ((byte == 'M' || byte == 'm') && pending_.size() > 2 && pending_[2] == '<') {
    // The SGR mouse report, ESC [ < b ; x ; y M or m: no key either.
    hold(byte);
    dropSequence();
  } else if (between(byte, 0x30, 0x3F)) {
    rxvtShape_ = rxvtShape_ && between(byte, '0', '9');
    hold(byte);
  } else if (between(byte, 0x20, 0x2F)) {
    // rxvt ends shifted editing keys with "$" (ESC [ 2 $), a byte that the
    // grammar of CSI counts as an intermediate.
    if (byte == '$' && rxvtShape_ && pending_.size() > 2) {
      finishSequence(Key::noCharacter());
      return;
    }
    rxvtShape_ = false;
    hold(byte);
  } else if (between(byte, 0x40, 0x7E)) {
    finishSequence(Key::noCharacter());
  } else {
    // A control or non-ASCII byte cannot be part of the sequence: what came
    // so far is dropped and the byte counts by itself.
    restartWith(byte);
  }
}

void KeyDecoder::startUtf8(std::uint8_t lead) {
  sequence_ = Sequence::Utf8;
  hold(lead);
  utf8SecondLow_ = 0x80;
  utf8SecondHigh_ = 0xBF;
  if (lead <= 0xDF) {
    utf8Missing_ = 1;
    utf8Value_ = lead & 0x1Fu;
    return;
  }
  if (lead <= 0xEF) {
    utf8Missing_ = 2;
    utf8Value_ = lead & 0x0Fu;
    if (lead == 0xE0) utf8SecondLow_ = 0xA0;   // overlong
    if (lead == 0xED) utf8SecondHigh_ = 0x9F;  // surrogates
    return;
  }
  utf8Missing_ = 3;
  utf8Value_ = lead & 0x07u;
  if (lead == 0xF0) utf8SecondLow_ = 0x90;   // overlong
  if (lead == 0xF4) utf8SecondHigh_ = 0x8F;  // past U+10FFFF
}

void KeyDecoder::feedUtf8(std::uint8_t byte) {
  if (!between(byte, utf8SecondLow_, utf8SecondHigh_)) {
    finishSequence(Key::noCharacter());
    if (isContinuation(byte)) {
      skippingContinuations_ = true;
    } else {
      feed(byte);
    }
    return;
  }
  utf8SecondLow_ = 0x80;
  utf8SecondHigh_ = 0xBF;
  utf8Value_ = (utf8Value_ << 6) | (byte & 0x3Fu);
  hold(byte);
  if (--utf8Missing_ > 0) return;
  // The pictures of the control bytes (U+266A for 13, U+2190 for 27) type
  // nothing: a pasted arrow must not act as Esc, nor a note as Enter.
  const std::optional<std::uint8_t> cell = cp437::fromUnicode(utf8Value_);
  const bool printable = cell && *cell >= 32 && *cell != 127;
  finishSequence(printable && !altPrefix_ ? Key::character(*cell) : Key::noCharacter());
}

void KeyDecoder::feedString(std::uint8_t byte) {
  if (stringEscape_) {
    stringEscape_ = false;
    if (byte == '\\') {
      dropSequence();  // ST
      return;
    }
    // An ESC that does not end the string starts something new: the
    // string so far is dropped, the ESC and this byte count afresh.
    dropSequence();
    feed(kEsc);
    feed(byte);
    return;
  }
  if (byte == 0x07) {
    dropSequence();  // BEL, as xterm ends its answers
  } else if (byte == kEsc) {
    stringEscape_ = true;
  } else if (byte < 0x20) {
    // Any other control byte cannot be part of it (Ctrl-C, Enter): the
    // string is dropped and the byte counts by itself.
    dropSequence();
    feed(byte);
  } else {
    hold(byte);
  }
}

void KeyDecoder::hold(std::uint8_t byte) {
  if (pending_.size() < kMaxSequence) pending_ += static_cast<char>(byte);
}

void KeyDecoder::finishSequence(Key key) {
  emit(key);
  pending_.clear();
  sequence_ = Sequence::None;
  rxvtShape_ = false;
  altPrefix_ = false;
}

void KeyDecoder::dropSequence() {
  pending_.clear();
  sequence_ = Sequence::None;
  rxvtShape_ = false;
  altPrefix_ = false;
  stringEscape_ = false;
  mouseBytesLeft_ = 0;
}

void KeyDecoder::abandonSequence() {
  switch (sequence_) {
    case Sequence::Escape: finishSequence(Key::character(kEsc)); break;
    // Cut short, a mouse report or a string is still no key.
    case Sequence::Mouse:
    case Sequence::String: dropSequence(); break;
    case Sequence::Csi:
      // ESC [ < starts nothing but an SGR mouse report.
      if (pending_.size() > 2 && pending_[2] == '<')
        dropSequence();
      else
        finishSequence(Key::noCharacter());
      break;
    default: finishSequence(Key::noCharacter()); break;
  }
}

}  // namespace zev
