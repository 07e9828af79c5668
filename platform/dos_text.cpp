#include "platform/dos_text.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif


namespace zev::dos {

namespace {

constexpr std::size_t kWordBits = 64;

// One bit per byte of `bytes`: set where a line stops, at a carriage return
// or at the first Ctrl-Z (nothing after that is read). Reads whole 64-byte
// words, so the block is padded to a multiple.
// Returns where the Ctrl-Z is, or SIZE_MAX.
std::size_t markLineStops(const char* bytes, std::size_t length, std::uint64_t* words) {
  const std::size_t count = (length + kWordBits - 1) / kWordBits;
#if defined(__SSE2__)
  const __m128i carriageReturn = _mm_set1_epi8('\r');
  for (std::size_t w = 0; w < count; ++w) {
    const char* at = bytes + w * kWordBits;
    const auto hits = [&](int part) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + part * 16));
      const int hit = _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, carriageReturn));
      return static_cast<std::uint64_t>(static_cast<std::uint32_t>(hit));
    };
    words[w] = hits(0) | hits(1) << 16 | hits(2) << 32 | hits(3) << 48;
  }
#else
  for (std::size_t w = 0; w < count; ++w) {
    std::uint64_t bits = 0;
    for (unsigned i = 0; i < kWordBits; ++i)
      if (bytes[w * kWordBits + i] == '\r') bits |= std::uint64_t{1} << i;
    words[w] = bits;
  }
#endif
  if (length % kWordBits != 0) words[count - 1] &= (std::uint64_t{1} << (length % kWordBits)) - 1;
  words[count] = 0;  // a shorter block after a longer one: no stale stops behind it
  // Ctrl-Z is rare: one search of the whole block finds it.
  if (const void* mark = std::memchr(bytes, TextLineReader::kEndOfFileMark, length)) {
    const auto at = static_cast<std::size_t>(static_cast<const char*>(mark) - bytes);
    words[at / kWordBits] |= std::uint64_t{1} << (at % kWordBits);
    return at;
  }
  return SIZE_MAX;
}

std::size_t paddedSize(std::size_t blockSize) { return (blockSize + kWordBits - 1) / kWordBits * kWordBits; }

}  // namespace

TextLineReader::TextLineReader(BlockSource& source, std::size_t blockSize, std::function<void()> checkpoint)
    : source_(source),
      checkpoint_(std::move(checkpoint)),
      blockSize_(std::max<std::size_t>(blockSize, 1)),
      storage_(new char[paddedSize(blockSize_)]()),
      stops_(new std::uint64_t[paddedSize(blockSize_) / kWordBits + 1]()),
      block_(storage_.get()) {}

DosError TextLineReader::fill() {
  if (checkpoint_) checkpoint_();
  pos_ = 0;
  len_ = 0;
  std::size_t got = 0;
  if (const DosError error = source_.read(storage_.get(), blockSize_, got); error != DosError::kOk)
    return error;
  if (got == 0) {
    physicalEnd_ = true;
    return DosError::kOk;
  }
  len_ = std::min(got, blockSize_);
  // Finding every line end of the block in one pass costs less than a
  // search per line: lines are short, and each search would end in a
  // mispredicted branch.
  markAt_ = markLineStops(block_, len_, stops_.get());
  return DosError::kOk;
}

void TextLineReader::skipShortLines(std::size_t shortest) {
  for (;;) {
    const std::size_t word = pos_ / kWordBits;
    const std::size_t bit = pos_ % kWordBits;
    // The stops of this word and of the next (there is always a next one:
    // the spare word, kept clear), so that a line running on past the end
    // of this word is seen whole.
    const std::uint64_t here = stops_[word];
    const std::uint64_t next = stops_[word + 1];
    // A bit for each byte from which `shortest` + 1 bytes in a row hold no
    // stop: where a line too long to skip may begin. A line feed counts as
    // a byte of a line here, which errs on the side of looking closer.
    std::uint64_t longRun = ~here;
    for (std::size_t j = 1; j <= shortest; ++j) longRun &= ~(here >> j | next << (kWordBits - j));
    if ((longRun & (~std::uint64_t{0} << bit)) != 0) return;
    const std::uint64_t ahead = here & (~std::uint64_t{0} << bit);
    if (ahead == 0) return;
    // Every line that begins before the last stop of this word is short:
    // the next one begins after that stop and its line feed.
    const std::size_t last = word * kWordBits + kWordBits - 1 - static_cast<std::size_t>(std::countl_zero(ahead));
    if (last + 1 >= len_ || last >= markAt_) return;
    pos_ = last + (block_[last + 1] == '\n' ? 2 : 1);
  }
}

DosError TextLineReader::nextLinesLongerThan(std::size_t shortest, std::string_view* lines, std::size_t capacity,
                                             std::size_t& got, bool& atEnd) {
  got = 0;
  atEnd = false;
  for (;;) {
    // The usual case: lines that end in this block, with the byte after the
    // carriage return in it too. Held in locals, which the stores of the
    // views cannot be taken to change. The stops are taken one set bit
    // after the other, so that finding the next line end waits neither for
    // the bytes of this one nor for its line feed.
    const char* const block = block_;
    const std::size_t length = len_;
    const std::size_t words = (length + kWordBits - 1) / kWordBits;
    const std::size_t mark = markAt_;
    std::size_t pos = pos_;
    std::size_t count = 0;
    if (!lineFeedPending_ && !markSeen_ && pos < length) {
      std::size_t word = pos / kWordBits;
      std::uint64_t bits = stops_[word] & (~std::uint64_t{0} << (pos % kWordBits));
      while (count < capacity) {
        while (bits == 0 && ++word < words) bits = stops_[word];
        if (bits == 0) break;
        const std::size_t stop = word * kWordBits + static_cast<std::size_t>(std::countr_zero(bits));
        bits &= bits - 1;
        // Every stop is a carriage return but the Ctrl-Z, and nothing after
        // that is read.
        if (stop + 1 >= length || stop >= mark) break;
        const std::size_t start = pos;
        pos = stop + (block[stop + 1] == '\n' ? 2 : 1);
        if (stop - start > shortest) {
          lines[count++] = std::string_view(block + start, std::min(stop - start, lineLimit_));
        } else if (shortest < kSkippedAtOnce && pos < length) {
          // One short line is often followed by more (a file of empty
          // lines): they go a word of the block at a time.
          pos_ = pos;
          skipShortLines(shortest);
          if (pos_ != pos) {
            pos = pos_;
            word = pos / kWordBits;
            bits = stops_[word] & (~std::uint64_t{0} << (pos % kWordBits));
          }
        }
      }
    }
    pos_ = pos;
    got = count;
    // The views point into this block: the slow step, which may read the
    // next one, waits for the next call.
    if (count > 0 || capacity == 0) return DosError::kOk;
    // A line across blocks, a mark, the end: one line the slow way.
    if (const DosError error = endOfFile(atEnd); error != DosError::kOk || atEnd) return error;
    if (const DosError error = readLineSlowly(crossing_); error != DosError::kOk) return error;
    if (crossing_.size() > shortest) {
      lines[0] = crossing_;
      got = 1;
      return DosError::kOk;
    }
  }
}

std::size_t TextLineReader::nextStopFurtherOn(std::size_t word) const {
  const std::size_t words = (len_ + kWordBits - 1) / kWordBits;
  for (++word; word < words; ++word)
    if (stops_[word] != 0) return word * kWordBits + static_cast<std::size_t>(std::countr_zero(stops_[word]));
  return len_;
}

DosError TextLineReader::skipPendingLineFeed() {
  if (!lineFeedPending_) return DosError::kOk;
  if (pos_ == len_ && !physicalEnd_) {
    if (const DosError error = fill(); error != DosError::kOk) return error;
  }
  lineFeedPending_ = false;
  if (pos_ < len_ && block_[pos_] == '\n') ++pos_;
  return DosError::kOk;
}

DosError TextLineReader::endOfFileAtBlockEnd(bool& atEnd) {
  atEnd = true;
  if (markSeen_) return DosError::kOk;
  if (const DosError error = skipPendingLineFeed(); error != DosError::kOk) return error;
  if (pos_ == len_ && !physicalEnd_) {
    if (const DosError error = fill(); error != DosError::kOk) return error;
  }
  if (pos_ == len_) return DosError::kOk;
  if (block_[pos_] == kEndOfFileMark) {
    markSeen_ = true;
    return DosError::kOk;
  }
  atEnd = false;
  return DosError::kOk;
}

DosError TextLineReader::readLineSlowly(std::string& line) {
  line.clear();
  if (markSeen_) return DosError::kOk;
  if (const DosError error = skipPendingLineFeed(); error != DosError::kOk) return error;
  for (;;) {
    if (pos_ == len_) {
      if (physicalEnd_) return DosError::kOk;
      if (const DosError error = fill(); error != DosError::kOk) return error;
      if (physicalEnd_) return DosError::kOk;
    }
    const std::size_t stop = pos_ < len_ ? nextStop(pos_) : len_;
    const std::size_t span = stop - pos_;
    // Past 255 bytes the rest of the line is skipped, not kept.
    if (line.size() < lineLimit_) line.append(block_ + pos_, std::min(span, lineLimit_ - line.size()));
    pos_ = stop;
    if (stop == len_) continue;  // the line goes on in the next block
    if (block_[stop] == kEndOfFileMark) {
      markSeen_ = true;
      return DosError::kOk;
    }
    ++pos_;
    if (pos_ < len_) {
      if (block_[pos_] == '\n') ++pos_;
    } else {
      lineFeedPending_ = true;
    }
    return DosError::kOk;
  }
}

std::size_t appendStart(std::string_view lastBytes) {
  const std::size_t mark = lastBytes.find(kEndOfFileMark);
  return mark == std::string_view::npos ? lastBytes.size() : mark;
}

void TextAppender::reset() {
  cut_ = writeAt_ = reached_ = 0;
  tail_.clear();
  started_ = false;
  tailCutOff_ = false;
  created_ = false;
  failure_ = DosError::kOk;
}

DosError TextAppender::start(bool created) {
  // The size is asked only once the lock is held: a run that waited starts
  // behind the line the other one wrote.
  if (const DosError error = file_.lock(); error != DosError::kOk) return error;
  std::uint64_t size = 0;
  if (const DosError error = file_.size(size); error != DosError::kOk) return error;
  const std::uint64_t lookBack = std::min<std::uint64_t>(size, kAppendLookBack);
  std::array<char, kAppendLookBack> last{};
  const auto have = static_cast<std::size_t>(lookBack);
  if (have > 0) {
    if (const DosError error = file_.readAt(size - lookBack, last.data(), have); error != DosError::kOk)
      return error;
  }
  const std::size_t start = appendStart(std::string_view(last.data(), have));
  cut_ = size - lookBack + start;
  tail_.assign(last.data() + start, have - start);
  writeAt_ = reached_ = cut_;
  created_ = created && size == 0;
  started_ = true;
  return DosError::kOk;
}

// Puts the file back as it was at the open: this file's lines removed and
// the cut-off end-of-file mark and whatever followed it restored.
void TextAppender::takeBack() {
  if (!file_.isOpen() || !started_) return;
  // Only what this run wrote goes: where the file system keeps no locks,
  // another run may have written behind it, and its lines stay (with this
  // run's before them) rather than be cut away.
  std::uint64_t size = 0;
  if (file_.size(size) != DosError::kOk || size > reached_) {
    created_ = false;
    return;
  }
  (void)file_.setSize(cut_);
  if (!tail_.empty()) (void)file_.writeAt(cut_, tail_.data(), tail_.size());
  writeAt_ = reached_ = cut_;
  tailCutOff_ = false;
  // A file that did not exist before goes again, so that no empty batch
  // file is left where the disk was full.
  if (created_) file_.removeCreated();
  created_ = false;
}

DosError TextAppender::writeLine(std::string_view line) {
  if (failure_ != DosError::kOk) return failure_;
  if (!file_.isOpen() || !started_) return DosError::kAccessDenied;
  scratch_.assign(line);
  scratch_.append("\r\n");
  // The mark is cut off before the first line is written: an ending between
  // the two then leaves the text a DOS reader sees as it was.
  if (!tail_.empty() && !tailCutOff_) {
    if (const DosError error = file_.setSize(cut_); error != DosError::kOk) {
      failure_ = error;
      return failure_;
    }
    tailCutOff_ = true;
  }
  reached_ = std::max(reached_, writeAt_ + scratch_.size());
  const DosError error = file_.writeAt(writeAt_, scratch_.data(), scratch_.size());
  if (error != DosError::kOk) {
    takeBack();
    failure_ = error;
    return error;
  }
  writeAt_ += scratch_.size();
  return DosError::kOk;
}

DosError TextAppender::close() {
  if (!file_.isOpen()) return DosError::kOk;
  DosError result = DosError::kOk;
  // Some file systems (network ones, delayed allocation) report a full disk
  // only when the lines are flushed; they are taken back then as for a
  // failed write.
  if (started_ && failure_ == DosError::kOk && writeAt_ != cut_) {
    if (const DosError error = file_.flush(); error != DosError::kOk) {
      result = error;
      takeBack();
    }
  }
  if (const DosError error = file_.close(); error != DosError::kOk && result == DosError::kOk) result = error;
  return result;
}

DosError rewriteInPlace(FileTarget& file, std::string_view contents) {
  std::uint64_t oldSize = 0;
  if (const DosError error = file.size(oldSize); error != DosError::kOk) return error;
  std::string kept(static_cast<std::size_t>(std::min<std::uint64_t>(oldSize, contents.size())), '\0');
  if (const DosError error = file.readAt(0, kept.data(), kept.size()); error != DosError::kOk) return error;
  DosError error = file.writeAt(0, contents.data(), contents.size());
  if (error == DosError::kOk) error = file.flush();
  if (error != DosError::kOk) {
    // Whatever of this fails too, the first failure is the one reported.
    (void)file.setSize(oldSize);
    (void)file.writeAt(0, kept.data(), kept.size());
    (void)file.flush();
    return error;
  }
  if (oldSize <= contents.size()) return DosError::kOk;
  // The new contents are whole on the medium: the old tail behind them goes.
  if (const DosError cut = file.setSize(contents.size()); cut != DosError::kOk) return cut;
  return file.flush();
}

DosError BufferedLineWriter::flush() {
  if (pending_.empty()) return DosError::kOk;
  const DosError error = write_(pending_.data(), pending_.size());
  pending_.clear();
  return error;
}

DosError BufferedLineWriter::writeLine(std::string_view line) {
  if (failure_ != DosError::kOk) return failure_;
  pending_.append(line);
  pending_.append("\r\n");
  if (pending_.size() >= kBufferSize) failure_ = flush();
  return failure_;
}

DosError BufferedLineWriter::finish() { return failure_ != DosError::kOk ? failure_ : flush(); }

}  // namespace zev::dos
