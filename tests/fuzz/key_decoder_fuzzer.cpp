// Feeds arbitrary bytes at arbitrary moments into the key decoder: it must
// not crash, must keep its held sequence bounded, must give the same keys
// however often it is asked, and an escape sequence whatever its contents
// must never come out as typed characters.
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

// Nothing waits once the last deadline has passed.
void finish(KeyDecoder& decoder, Clock::time_point& now, std::vector<Key>& keys) {
  if (auto deadline = decoder.deadline()) {
    check(*deadline > now - 1s);
    now = *deadline;
  }
  drain(decoder, now, keys);
  check(!decoder.hasInput() && !decoder.deadline());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Even bytes are key bytes, odd ones pick the pause before the next byte,
  // around the Esc timeout where the decisions lie.
  static constexpr Clock::duration kGaps[8] = {0ms, 0ms, 0ms, 1ms, 10ms, 49ms, 50ms, 200ms};
  const Clock::time_point start = Clock::time_point{} + 1h;

  KeyDecoder eager;  // asked for keys after every byte
  KeyDecoder lazy;   // asked only at pauses
  std::vector<Key> eagerKeys;
  std::vector<Key> lazyKeys;
  Clock::time_point now = start;
  for (std::size_t i = 0; i < size; i += 2) {
    eager.push(data[i], now);
    lazy.push(data[i], now);
    // A byte skipped while resynchronising UTF-8 leaves nothing behind.
    check(eager.hasInput() || !eager.deadline());
    drain(eager, now, eagerKeys);
    check(eager.hasInput() == eager.deadline().has_value());
    check(KeyDecoderProbe::held(lazy) <= kHeldBound);
    if (i + 1 < size) {
      const Clock::duration gap = kGaps[data[i + 1] & 7];
      if (gap > 0ms && (data[i + 1] & 8)) drain(lazy, now, lazyKeys);
      now += gap;
    }
  }
  Clock::time_point lazyNow = now;
  finish(eager, now, eagerKeys);
  finish(lazy, lazyNow, lazyKeys);
  check(eagerKeys == lazyKeys);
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
      now += kGaps[data[i] >> 5 & 7] / 5;  // at most 40 ms: within the timeout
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
