// Feeds arbitrary bytes at arbitrary moments into the key decoder: it must
// not crash, must keep its held sequence bounded, must give the same keys
// however often and whenever it is asked (and whether the input ends or the
// last deadline passes), and an escape sequence whatever its contents
// must never come out as typed characters.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/key_decoder.hpp"

namespace zev {

struct KeyDecoderProbe {
  static std::size_t held(const KeyDecoder& decoder) { return decoder.pending_.size(); }
};

}  // namespace zev

namespace {

using namespace std::chrono_literals;
using zev::Key;
using zev::KeyDecoder;
using zev::KeyDecoderProbe;
using Clock = KeyDecoder::Clock;

constexpr std::size_t kHeldBound = 32;

void check(bool holds) {
  if (!holds) std::abort();
}

void drain(KeyDecoder& decoder, Clock::time_point now, std::vector<Key>& keys) {
  while (auto key = decoder.next(now)) keys.push_back(*key);
  check(KeyDecoderProbe::held(decoder) <= kHeldBound);
}

// A pause with no byte until `until`: the decoder is asked at `at` and, as a
// device wakes at a deadline when nothing came, at every deadline before the
// next byte. Past a deadline nothing is held any more.
void settle(KeyDecoder& decoder, Clock::time_point at, Clock::time_point until,
            std::vector<Key>& keys) {
  drain(decoder, at, keys);
  while (auto deadline = decoder.deadline()) {
    if (*deadline >= until) break;
    drain(decoder, std::max(*deadline, at), keys);
    check(!decoder.hasInput());
  }
}

// Nothing waits once the last deadline has passed.
void finish(KeyDecoder& decoder, Clock::time_point& now, std::vector<Key>& keys) {
  if (auto deadline = decoder.deadline()) {
    check(*deadline >= now);  // the pauses have settled every earlier one
    now = *deadline;
  }
  drain(decoder, now, keys);
  check(!decoder.hasInput() && !decoder.deadline());
}

// What a decoder holds waits the Esc delay when it is a lone ESC, else the
// guard of a begun sequence, both from the last byte.
void checkDeadline(const KeyDecoder& decoder, Clock::time_point lastByte) {
  const auto deadline = decoder.deadline();
  check(!deadline || *deadline == lastByte + KeyDecoder::kDefaultEscDelay ||
        *deadline == lastByte + KeyDecoder::kSequenceGuard);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Even bytes are key bytes, odd ones pick the pause before the next byte
  // (the low four bits), whether the lazy decoder is asked in it (bit 4) and
  // when (the high three bits, eighths of the pause). The pauses lie on both
  // sides of the two deadlines, the Esc delay and the guard of a begun
  // sequence, where the decisions are; most are none, as in a burst.
  static constexpr Clock::duration kGaps[16] = {
      0ms, 0ms, 0ms, 0ms, 0ms, 0ms, 1ms, 10ms,                 // a burst, a fast link
      99ms, 100ms, 101ms, 500ms, 999ms, 1000ms, 1001ms, 3000ms  // the two deadlines
  };
  static_assert(KeyDecoder::kDefaultEscDelay == 100ms && KeyDecoder::kSequenceGuard == 1000ms,
                "the pauses are centred on the decoder's deadlines");
  const Clock::time_point start = Clock::time_point{} + 1h;

  KeyDecoder eager;  // asked after every byte and at every deadline
  KeyDecoder lazy;   // asked only at some pauses, and where a deadline passes
  std::vector<Key> eagerKeys;
  std::vector<Key> lazyKeys;
  Clock::time_point now = start;
  for (std::size_t i = 0; i < size; i += 2) {
    eager.push(data[i], now);
    lazy.push(data[i], now);
    // A byte skipped while resynchronising UTF-8 leaves nothing behind.
    check(eager.hasInput() || !eager.deadline());
    checkDeadline(eager, now);
    checkDeadline(lazy, now);
    drain(eager, now, eagerKeys);
    check(eager.hasInput() == eager.deadline().has_value());
    check(KeyDecoderProbe::held(lazy) <= kHeldBound);
    if (i + 1 < size) {
      const std::uint8_t pause = data[i + 1];
      const Clock::time_point nextByte = now + kGaps[pause & 15];
      settle(eager, now, nextByte, eagerKeys);
      // Asked anywhere in the pause, or not at all unless a deadline passes
      // in it: when the decoder is asked cannot change the keys.
      const auto lazyDeadline = lazy.deadline();
      if ((pause & 16) != 0 || (lazyDeadline && *lazyDeadline < nextByte))
        settle(lazy, now + (nextByte - now) * (pause >> 5) / 8, nextByte, lazyKeys);
      now = nextByte;
    }
  }
  // The end of the input settles what is held at once, as its deadline would.
  KeyDecoder ended = eager;
  std::vector<Key> endedKeys = eagerKeys;
  ended.endOfInput();
  drain(ended, now, endedKeys);
  check(!ended.hasInput() && !ended.deadline());
  Clock::time_point lazyNow = now;
  finish(eager, now, eagerKeys);
  finish(lazy, lazyNow, lazyKeys);
  check(eagerKeys == lazyKeys);
  check(endedKeys == eagerKeys);
  check(eagerKeys.size() <= (size + 1) / 2);

  // The same bytes as the parameters of a CSI or an SS3 sequence, quick as a
  // terminal sends them: one key without a character, nothing else; a mouse
  // report (ESC [ < ... M or m, or a bare ESC [ M cut short) gives no key.
  for (std::uint8_t introducer : {std::uint8_t{'['}, std::uint8_t{'O'}}) {
    KeyDecoder decoder;
    std::vector<Key> keys;
    now += 1s;
    decoder.push(zev::kEsc, now);
    decoder.push(introducer, now);
    std::uint8_t final = 'A';
    for (std::size_t i = 0; i < size; ++i) {
      if (i + 1 == size) {
        final = static_cast<std::uint8_t>(0x40 + data[i] % 0x3F);
        break;
      }
      decoder.push(static_cast<std::uint8_t>(0x30 + (data[i] & 0x0F)), now);
      drain(decoder, now, keys);
      check(keys.empty());
      // Any pause shorter than the guard of a begun sequence.
      now += kGaps[data[i] >> 4] % KeyDecoder::kSequenceGuard;
    }
    decoder.push(final, now);
    finish(decoder, now, keys);
    // ESC [ M with nothing between is the start of an old-style report.
    const bool mouse = introducer == '[' &&
                       (size > 1 ? (0x30 + (data[0] & 0x0F)) == '<' && (final == 'M' || final == 'm')
                                 : final == 'M');
    check(mouse ? keys.empty() : keys.size() == 1 && keys[0] == Key::noCharacter());
  }

  // The same bytes inside each string sequence, control bytes lifted out of
  // the way, ended by BEL or ST; or as the three bytes of a mouse report.
  for (std::uint8_t introducer : {std::uint8_t{']'}, std::uint8_t{'P'}, std::uint8_t{'_'},
                                  std::uint8_t{'^'}, std::uint8_t{'X'}}) {
    for (const bool byBel : {true, false}) {
      KeyDecoder decoder;
      std::vector<Key> keys;
      now += 1s;
      decoder.push(zev::kEsc, now);
      decoder.push(introducer, now);
      for (std::size_t i = 0; i < size; ++i) {
        decoder.push(data[i] < 0x20 ? static_cast<std::uint8_t>(data[i] + 0x20) : data[i], now);
        drain(decoder, now, keys);
      }
      if (byBel) {
        decoder.push(0x07, now);
      } else {
        decoder.push(zev::kEsc, now);
        decoder.push('\\', now);
      }
      finish(decoder, now, keys);
      check(keys.empty());
    }
  }
  if (size >= 3) {
    KeyDecoder decoder;
    std::vector<Key> keys;
    now += 1s;
    for (const std::uint8_t byte : {zev::kEsc, std::uint8_t{'['}, std::uint8_t{'M'}, data[0],
                                    data[1], data[2], std::uint8_t{'y'}})
      decoder.push(byte, now);
    finish(decoder, now, keys);
    check(keys.size() == 1 && keys[0] == Key::character('y'));
  }
  return 0;
}
