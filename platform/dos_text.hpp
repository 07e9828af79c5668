// The rules of a DOS text file over blocks of bytes, with no I/O of its own:
// the line rules of reading, through one fixed block, so memory use depends
// neither on the file nor on its lines, and how an append starts, writes and
// is taken back.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.hpp"

namespace zev::dos {

inline constexpr char kEndOfFileMark = 26;  // Ctrl-Z

// Where the bytes of a text file come from: each system reads its own files.
class BlockSource {
 public:
  virtual ~BlockSource() = default;
  // Fills up to `capacity` bytes at `into` and sets `got`, 0 only at the end
  // of the file; a failure is its DOS error number (as read by Operation::Read).
  virtual DosError read(char* into, std::size_t capacity, std::size_t& got) = 0;
};

class TextLineReader {
 public:
  static constexpr std::size_t kDefaultBlockSize = 64 * 1024;
  static constexpr std::size_t kMaxLineLength = 255;
  static constexpr char kEndOfFileMark = dos::kEndOfFileMark;

  // Reads `source` (not owned, outliving the reader) from where it stands.
  // `checkpoint`, when set, is called before each block is read; whatever it
  // throws leaves the reader as it was.
  explicit TextLineReader(BlockSource& source, std::size_t blockSize = kDefaultBlockSize,
                          std::function<void()> checkpoint = {});

  // True at the physical end or when the next byte is Ctrl-Z, like Turbo
  // Pascal's Eof on a text file.
  DosError endOfFile(bool& atEnd);
  // The next line without its carriage return; the empty text at the end.
  DosError readLine(std::string& line);
  // The next line longer than `shortest` characters, the shorter ones
  // passed over, as a loop of endOfFile and readLine would: the empty text
  // at the end. A file of a billion empty lines is passed over at the speed
  // of a look at each byte, not of two calls for each line.
  DosError readLineLongerThan(std::size_t shortest, std::string& line);

 private:
  // Passes over the lines of at most `shortest` characters that end in
  // this block; stops at the first longer one, or one that may run on into
  // the next block.
  void skipShortLines(std::size_t shortest);
  // The usual line, one that ends in this block with the byte after its
  // carriage return in it too: taken into `line`, true. False otherwise,
  // nothing taken.
  bool takeLineInBlock(std::string& line);
  // Makes the next byte of the text the one at pos_, reading the next
  // block where this one is used up; `more` is false at the end. Inline
  // for the usual case, a byte still in the block.
  DosError nextByte(bool& more) {
    more = pos_ < len_;
    return more ? DosError::kOk : nextBlock(more);
  }
  DosError nextBlock(bool& more);
  DosError fill();
  DosError skipPendingLineFeed() { return lineFeedPending_ ? skipLineFeed() : DosError::kOk; }
  DosError skipLineFeed();

  BlockSource& source_;
  std::function<void()> checkpoint_;
  // kMaxLineLength held as data: a copy whose bound the compiler knows to
  // be small is expanded inline as a "rep movs", slower than the library's
  // copy for the short lines a settings file holds.
  std::size_t lineLimit_ = kMaxLineLength;
  std::vector<char> block_;
  std::size_t pos_ = 0;
  // The bytes of the block that count: up to its Ctrl-Z, if it has one.
  std::size_t len_ = 0;
  bool physicalEnd_ = false;
  bool markSeen_ = false;  // the block's text ends at a Ctrl-Z: nothing after it is read
  // A carriage return ended the last line; a line feed right after it,
  // possibly in the next block, belongs to that line end.
  bool lineFeedPending_ = false;
};

// The lines of a text file that may not be open: one that is not is at its
// end and reads as empty lines.
class OpenedTextLines {
 public:
  // Reads `source` (not owned, outliving the lines until close).
  void open(BlockSource& source, std::function<void()> checkpoint) {
    lines_.emplace(source, TextLineReader::kDefaultBlockSize, std::move(checkpoint));
  }
  void close() { lines_.reset(); }
  DosError endOfFile(bool& atEnd) {
    if (!lines_) {
      atEnd = true;
      return DosError::kOk;
    }
    return lines_->endOfFile(atEnd);
  }
  DosError readLine(std::string& line) {
    if (!lines_) {
      line.clear();
      return DosError::kOk;
    }
    return lines_->readLine(line);
  }
  DosError readLineLongerThan(std::size_t shortest, std::string& line) {
    if (!lines_) {
      line.clear();
      return DosError::kOk;
    }
    return lines_->readLineLongerThan(shortest, line);
  }

 private:
  std::optional<TextLineReader> lines_;
};

// Appending to a text file: its last bytes (at most kAppendLookBack, the
// whole file when shorter) are looked at, and the writing starts at the first
// Ctrl-Z among them, which is cut away with whatever follows it.
inline constexpr std::size_t kAppendLookBack = 128;
// The offset within `lastBytes` where the append starts: the first Ctrl-Z,
// or lastBytes.size() when there is none.
std::size_t appendStart(std::string_view lastBytes);

// How long an append waits while another run appends to the same file
// (a slow disk, a stopped process) before it gives up as for a file that
// cannot be opened.
inline constexpr std::chrono::milliseconds kAppendLockWait{5000};

// What writing over an open file needs of it: each system does these with
// its own calls.
class FileTarget {
 public:
  virtual bool isOpen() const = 0;
  virtual DosError size(std::uint64_t& bytes) = 0;
  // Reads exactly `size` bytes at `offset`; a short read is a failure (as
  // read by Operation::Read).
  virtual DosError readAt(std::uint64_t offset, char* into, std::size_t size) = 0;
  virtual DosError writeAt(std::uint64_t offset, const char* bytes, std::size_t size) = 0;
  // Cuts or extends the file to `size` bytes (a failure as by Operation::Write).
  virtual DosError setSize(std::uint64_t size) = 0;
  // Makes what was written durable; a failure as by Operation::Close.
  virtual DosError flush() = 0;
  // Closes, which lets the next run have the file.
  virtual DosError close() = 0;

 protected:
  ~FileTarget() = default;
};

// What an append needs besides.
class AppendTarget : public FileTarget {
 public:
  // Takes the file for this append alone, for as long as it stays open,
  // waiting at most kAppendLockWait for another run that holds it
  // (kSharingViolation then). kOk also where the file system keeps no locks.
  // kFileNotFound when the file went from its folder while this one waited
  // (the other run took back the file it had made).
  virtual DosError lock() = 0;
  // Removes the file the append created and has emptied again, so that a
  // taken-back append leaves no empty file behind, unless another run has
  // opened it meanwhile to append to it. It may close the file.
  virtual void removeCreated() = 0;

 protected:
  ~AppendTarget() = default;
};

// Rewrites the open `file` to hold `contents` and nothing else, where no new
// file can be made beside it: the old bytes the new ones cover are kept
// aside, the new ones written over them and synced, and only then is the
// old tail behind them cut off. A failure up to the sync puts the old
// contents back whole (the added part cut off first, which gives back the
// room a full disk lacked). The file is left open.
DosError rewriteInPlace(FileTarget& file, std::string_view contents);

// Appending lines to a DOS text file so that a failure anywhere can take them
// back: the file is locked from the look at its end to the close, the
// end-of-file mark is cut off only as the first line is written, and a failed
// write or flush restores the file as it was at the open.
class TextAppender {
 public:
  explicit TextAppender(AppendTarget& file) : file_(file) {}

  // Forgets the file, without touching it.
  void reset();
  // The target has just been opened, `created` when this run made it:
  // locks it and finds where the lines go from its last bytes. A file this
  // run made that another run has written to in the meantime is appended to
  // as any existing file (and never removed).
  DosError start(bool created);

  // After a failure every later write returns the same error.
  DosError writeLine(std::string_view line);
  // Flushes and closes; a failed flush takes the lines back. The caller
  // resets afterwards.
  DosError close();
  // The append ends without a close: whatever it changed is taken back.
  // The file is left to the caller to close.
  void abandon() {
    if (started_ && file_.isOpen() && (writeAt_ != cut_ || tailCutOff_ || created_)) takeBack();
  }

 private:
  void takeBack();

  AppendTarget& file_;
  std::uint64_t cut_ = 0;      // where this file's writes begin
  std::uint64_t writeAt_ = 0;  // where the next line goes
  // How far this run's writes may have reached, a failed one included.
  std::uint64_t reached_ = 0;
  std::string tail_;           // the bytes from `cut_` to the old end, mark included
  bool started_ = false;       // locked and looked at: the file is this run's to change
  bool tailCutOff_ = false;
  bool created_ = false;  // this append made the file
  DosError failure_ = DosError::kOk;
  std::string scratch_;
};

// Writing a text file whole: its lines, each with its CR LF, gathered into
// large writes. The writes go wherever `write` puts them, in order.
class BufferedLineWriter {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;
  using Write = std::function<DosError(const char* bytes, std::size_t size)>;

  explicit BufferedLineWriter(Write write) : write_(std::move(write)) {}

  void reset() {
    pending_.clear();
    failure_ = DosError::kOk;
  }
  // After a failure every later line returns the same error.
  DosError writeLine(std::string_view line);
  // Writes what is still gathered; the first failure, if any.
  DosError finish();

 private:
  DosError flush();

  Write write_;
  std::string pending_;
  DosError failure_ = DosError::kOk;
};

}  // namespace zev::dos
