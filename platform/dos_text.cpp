#include "platform/dos_text.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/dos_files.hpp"

namespace zev::dos {

TextLineReader::TextLineReader(int fd, std::size_t blockSize)
    : fd_(fd), blockSize_(std::max<std::size_t>(blockSize, 1)), block_(new char[blockSize_]) {}

int TextLineReader::fill() {
  pos_ = 0;
  len_ = 0;
  for (;;) {
    const ssize_t got = ::read(fd_, block_.get(), blockSize_);
    if (got > 0) {
      len_ = static_cast<std::size_t>(got);
      return kOk;
    }
    if (got == 0) {
      physicalEnd_ = true;
      return kOk;
    }
    if (errno != EINTR) return fromErrno(errno, Operation::Read);
  }
}

int TextLineReader::skipPendingLineFeed() {
  if (!lineFeedPending_) return kOk;
  if (pos_ == len_ && !physicalEnd_) {
    if (const int error = fill(); error != kOk) return error;
  }
  lineFeedPending_ = false;
  if (pos_ < len_ && block_[pos_] == '\n') ++pos_;
  return kOk;
}

int TextLineReader::endOfFile(bool& atEnd) {
  atEnd = true;
  if (markSeen_) return kOk;
  if (const int error = skipPendingLineFeed(); error != kOk) return error;
  if (pos_ == len_ && !physicalEnd_) {
    if (const int error = fill(); error != kOk) return error;
  }
  if (pos_ == len_) return kOk;
  if (block_[pos_] == kEndOfFileMark) {
    markSeen_ = true;
    return kOk;
  }
  atEnd = false;
  return kOk;
}

int TextLineReader::readLine(std::string& line) {
  line.clear();
  if (markSeen_) return kOk;
  if (const int error = skipPendingLineFeed(); error != kOk) return error;
  for (;;) {
    if (pos_ == len_) {
      if (physicalEnd_) return kOk;
      if (const int error = fill(); error != kOk) return error;
      if (physicalEnd_) return kOk;
    }
    const char* start = block_.get() + pos_;
    const std::size_t available = len_ - pos_;
    const void* carriageReturn = std::memchr(start, '\r', available);
    std::size_t span = carriageReturn != nullptr
                           ? static_cast<std::size_t>(static_cast<const char*>(carriageReturn) - start)
                           : available;
    const void* mark = std::memchr(start, kEndOfFileMark, span);
    if (mark != nullptr) span = static_cast<std::size_t>(static_cast<const char*>(mark) - start);
    // Past 255 bytes the rest of the line is skipped, not kept.
    if (line.size() < kMaxLineLength) line.append(start, std::min(span, kMaxLineLength - line.size()));
    pos_ += span;
    if (mark != nullptr) {
      markSeen_ = true;
      return kOk;
    }
    if (carriageReturn != nullptr) {
      ++pos_;
      if (pos_ < len_) {
        if (block_[pos_] == '\n') ++pos_;
      } else {
        lineFeedPending_ = true;
      }
      return kOk;
    }
  }
}

}  // namespace zev::dos
