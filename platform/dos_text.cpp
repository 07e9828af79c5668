#include "platform/dos_text.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace zev::dos {

TextLineReader::TextLineReader(BlockSource& source, std::size_t blockSize, std::function<void()> checkpoint)
    : source_(source), checkpoint_(std::move(checkpoint)), block_(std::max<std::size_t>(blockSize, 1)) {}

DosError TextLineReader::fill() {
  if (checkpoint_) checkpoint_();
  pos_ = 0;
  len_ = 0;
  std::size_t got = 0;
  if (const DosError error = source_.read(block_.data(), block_.size(), got); error != DosError::kOk) return error;
  if (got == 0) {
    physicalEnd_ = true;
    return DosError::kOk;
  }
  len_ = std::min(got, block_.size());
  // Ctrl-Z is rare: one search of the whole block finds it, and the text
  // stops there.
  if (const void* mark = std::memchr(block_.data(), kEndOfFileMark, len_)) {
    len_ = static_cast<std::size_t>(static_cast<const char*>(mark) - block_.data());
    markSeen_ = true;
  }
  return DosError::kOk;
}

DosError TextLineReader::nextBlock(bool& more) {
  // A block that holds only a Ctrl-Z, or a read that gave nothing but the
  // end, leaves none: hence the loop.
  while (pos_ == len_ && !markSeen_ && !physicalEnd_) {
    if (const DosError error = fill(); error != DosError::kOk) return error;
  }
  more = pos_ < len_;
  return DosError::kOk;
}

DosError TextLineReader::skipLineFeed() {
  bool more = false;
  if (const DosError error = nextByte(more); error != DosError::kOk) return error;
  lineFeedPending_ = false;
  if (more && block_[pos_] == '\n') ++pos_;
  return DosError::kOk;
}

DosError TextLineReader::endOfFile(bool& atEnd) {
  if (const DosError error = skipPendingLineFeed(); error != DosError::kOk) return error;
  bool more = false;
  const DosError error = nextByte(more);
  atEnd = !more;
  return error;
}

DosError TextLineReader::readLine(std::string& line) {
  if (takeLineInBlock(line)) return DosError::kOk;
  line.clear();
  if (const DosError error = skipPendingLineFeed(); error != DosError::kOk) return error;
  for (;;) {
    bool more = false;
    if (const DosError error = nextByte(more); error != DosError::kOk || !more) return error;
    const char* const from = block_.data() + pos_;
    const auto* stop = static_cast<const char*>(std::memchr(from, '\r', len_ - pos_));
    const std::size_t span = stop != nullptr ? static_cast<std::size_t>(stop - from) : len_ - pos_;
    // Past 255 bytes the rest of the line is skipped, not kept.
    line.append(from, std::min(span, lineLimit_ - line.size()));
    pos_ += span;
    if (stop == nullptr) continue;  // the line goes on in the next block
    ++pos_;
    // The line feed after it is looked for now where it is in this block,
    // otherwise only when the text is next read.
    lineFeedPending_ = true;
    if (pos_ < len_) return skipPendingLineFeed();
    return DosError::kOk;
  }
}

void TextLineReader::skipShortLines(std::size_t shortest) {
  if (lineFeedPending_ && pos_ < len_) {
    lineFeedPending_ = false;
    if (block_[pos_] == '\n') ++pos_;
  }
  if (lineFeedPending_) return;
  // Held in locals: a billion empty lines pass through this loop.
  const char* const bytes = block_.data();
  const std::size_t length = len_;
  std::size_t pos = pos_;
  while (pos < length) {
    if (bytes[pos] == '\r') {
      // An empty line, the usual short one: the look below is not needed.
      if (++pos == length) {
        lineFeedPending_ = true;
        break;
      }
      if (bytes[pos] == '\n') ++pos;
      continue;
    }
    // A carriage return among the next `shortest` + 1 bytes ends a short line.
    const std::size_t look = std::min(length - pos, shortest + 1);
    std::size_t line = 0;
    while (line < look && bytes[pos + line] != '\r') ++line;
    if (line == look) break;
    pos += line + 1;
    if (pos == length) {
      lineFeedPending_ = true;
      break;
    }
    if (bytes[pos] == '\n') ++pos;
  }
  pos_ = pos;
}

bool TextLineReader::takeLineInBlock(std::string& line) {
  if (lineFeedPending_ || pos_ >= len_) return false;
  const char* const from = block_.data() + pos_;
  const auto* stop = static_cast<const char*>(std::memchr(from, '\r', len_ - pos_));
  if (stop == nullptr || stop + 1 == block_.data() + len_) return false;
  const auto length = static_cast<std::size_t>(stop - from);
  line.assign(from, std::min(length, lineLimit_));
  pos_ += length + (stop[1] == '\n' ? 2 : 1);
  return true;
}

DosError TextLineReader::readLineLongerThan(std::size_t shortest, std::string& line) {
  for (;;) {
    if (takeLineInBlock(line)) {
      if (line.size() > shortest) return DosError::kOk;
      // One short line is often followed by more (a file of empty lines):
      // they are passed over without a search and a copy for each.
      skipShortLines(shortest);
      continue;
    }
    bool atEnd = false;
    if (const DosError error = endOfFile(atEnd); error != DosError::kOk || atEnd) {
      line.clear();
      return error;
    }
    if (const DosError error = readLine(line); error != DosError::kOk || line.size() > shortest) return error;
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
