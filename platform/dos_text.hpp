// The line rules of a DOS text file, read from a file descriptor through one
// fixed block, so memory use depends neither on the file nor on its lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zev::dos {

class TextLineReader {
 public:
  static constexpr std::size_t kDefaultBlockSize = 64 * 1024;
  static constexpr std::size_t kMaxLineLength = 255;
  static constexpr char kEndOfFileMark = 26;  // Ctrl-Z

  // Reads `fd` (not owned) from its current position.
  explicit TextLineReader(int fd, std::size_t blockSize = kDefaultBlockSize);

  // True at the physical end or when the next byte is Ctrl-Z, like Turbo
  // Pascal's Eof on a text file. Returns 0 or a DOS error number.
  int endOfFile(bool& atEnd) {
    // The usual case, kept inline: the next byte is already in the block.
    if (pos_ < len_ && !lineFeedPending_ && !markSeen_) {
      atEnd = markSeen_ = block_[pos_] == kEndOfFileMark;
      return 0;
    }
    return endOfFileAtBlockEnd(atEnd);
  }
  // The next line without its carriage return; the empty text at the end.
  int readLine(std::string& line) {
    // The usual case, kept inline: the line and its carriage return lie in
    // this block, and the byte after it too.
    if (pos_ < len_ && !lineFeedPending_ && !markSeen_) {
      const std::size_t stop = nextStop(pos_);
      if (stop + 1 < len_ && block_[stop] == '\r') {
        line.assign(block_ + pos_, stop - pos_ < lineLimit_ ? stop - pos_ : lineLimit_);
        pos_ = stop + (block_[stop + 1] == '\n' ? 2 : 1);
        return 0;
      }
    }
    return readLineSlowly(line);
  }

 private:
  int endOfFileAtBlockEnd(bool& atEnd);
  int fill();
  int skipPendingLineFeed();
  int readLineSlowly(std::string& line);
  // The first line stop at or after `from`, or len_.
  std::size_t nextStop(std::size_t from) const {
    const std::size_t word = from / 64;
    const std::uint64_t bits = stops_[word] & (~std::uint64_t{0} << (from % 64));
    if (bits != 0) return word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
    // A line of some 80 bytes mostly ends in the next word (always there:
    // the stops carry one spare word, kept clear).
    const std::uint64_t next = stops_[word + 1];
    if (next != 0) return (word + 1) * 64 + static_cast<std::size_t>(__builtin_ctzll(next));
    return nextStopFurtherOn(word + 1);
  }
  std::size_t nextStopFurtherOn(std::size_t word) const;  // in the words after `word`

  int fd_;
  std::size_t blockSize_;
  // Held as data rather than as the constant: a copy whose bound the
  // compiler knows to be small is expanded inline as a slow "rep movs".
  std::size_t lineLimit_ = kMaxLineLength;
  std::unique_ptr<char[]> storage_;
  std::unique_ptr<std::uint64_t[]> stops_;  // a bit per byte of the block: CR or Ctrl-Z
  const char* block_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool physicalEnd_ = false;
  bool markSeen_ = false;
  // A carriage return ended the last line; a line feed right after it,
  // possibly in the next block, belongs to that line end.
  bool lineFeedPending_ = false;
};

}  // namespace zev::dos
