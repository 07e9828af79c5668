// Creating and appending to batch files, with a failed append taken back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/dos_files.hpp"
#include "platform/dos_text.hpp"
#include "platform/unix/host_files.hpp"

namespace zev::dos {

struct AppendFile::State {
  int fd = -1;
  off_t cut = 0;          // where this file's writes begin
  off_t writeAt = 0;      // where the next line goes
  std::string tail;       // the bytes from `cut` to the old end, mark included
  bool tailCutOff = false;
  std::string createdPath;  // set when this AppendFile made the file
  DosError failure = DosError::kOk;
  std::string scratch;

  void reset() {
    fd = -1;
    cut = writeAt = 0;
    tail.clear();
    tailCutOff = false;
    createdPath.clear();
    failure = DosError::kOk;
  }

  // Puts the file back as it was at the open: this file's lines removed and
  // the cut-off end-of-file mark and whatever followed it restored.
  void takeBack() {
    while (::ftruncate(fd, cut) != 0 && errno == EINTR) {
    }
    if (!tail.empty()) (void)host::writeAll(fd, tail.data(), tail.size(), cut);
    writeAt = cut;
    tailCutOff = false;
    // A file that did not exist before goes again, so that no empty batch
    // file is left where the disk was full.
    if (!createdPath.empty()) ::unlink(createdPath.c_str());
    createdPath.clear();
  }

  // Opens an existing ordinary file for appending: checks that it may be
  // written, then finds where writing will start.
  DosError openExisting(const std::string& path);
  // A new file, or the existing one under that name appended to.
  DosError createAt(const std::string& path);
};

AppendFile::AppendFile() : state_(std::make_unique<State>()) {}

AppendFile::~AppendFile() {
  State& s = *state_;
  if (s.fd < 0) return;
  // Never closed: the dialogue was left before the append was complete, so
  // what it added goes again.
  if (s.writeAt != s.cut || s.tailCutOff || !s.createdPath.empty()) s.takeBack();
  ::close(s.fd);
}

DosError AppendFile::State::openExisting(const std::string& path) {
  int opened = -1;
  struct stat info {};
  if (const DosError error = host::openOrdinary(path, O_RDWR, opened, info); error != DosError::kOk) return error;
  const auto fail = [&](DosError error) {
    ::close(opened);
    reset();
    return error;
  };
  if (host::isReadOnly(info)) return fail(DosError::kAccessDenied);
  const off_t size = info.st_size;
  const off_t lookBack = std::min<off_t>(size, static_cast<off_t>(kAppendLookBack));
  std::array<char, kAppendLookBack> last{};
  std::size_t have = 0;
  while (have < static_cast<std::size_t>(lookBack)) {
    const ssize_t got = ::pread(opened, last.data() + have, static_cast<std::size_t>(lookBack) - have,
                                size - lookBack + static_cast<off_t>(have));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return fail(fromErrno(got < 0 ? errno : 0, Operation::Read));
    have += static_cast<std::size_t>(got);
  }
  const std::size_t start = appendStart(std::string_view(last.data(), have));
  cut = size - lookBack + static_cast<off_t>(start);
  tail.assign(last.data() + start, have - start);
  fd = opened;
  writeAt = cut;
  return DosError::kOk;
}

DosError AppendFile::State::createAt(const std::string& path) {
  // O_EXCL: a symbolic link under the name, dangling or not, is never
  // followed to create a file somewhere else.
  const int created = host::openFile(path, O_RDWR | O_CREAT | O_EXCL, 0666);
  if (created >= 0) {
    fd = created;
    createdPath = path;
    return DosError::kOk;
  }
  if (errno != EEXIST) return fromErrno(errno, Operation::Create);
  // Already there (the probe missed it, or it appeared since): appending
  // keeps what it holds, where emptying it would lose it. A dangling link
  // is a name that cannot be created.
  const DosError error = openExisting(path);
  return error == DosError::kFileNotFound ? DosError::kAccessDenied : error;
}

DosError AppendFile::create(const FileSystem& fs, std::string_view name) {
  if (state_->fd >= 0) (void)close();
  state_->reset();
  std::string path;
  if (const DosError error = host::resolveFileName(*fs.state_, name, false, path); error != DosError::kOk)
    return error;
  return state_->createAt(path);
}

DosError AppendFile::create(const FoundFile& searched) {
  if (state_->fd >= 0) (void)close();
  state_->reset();
  std::string path;
  if (const DosError error = FoundFile::State::openPath(searched.state_.get(), false, path); error != DosError::kOk) return error;
  return state_->createAt(path);
}

DosError AppendFile::openForAppend(const FileSystem& fs, std::string_view name) {
  if (state_->fd >= 0) (void)close();
  state_->reset();
  std::string path;
  if (const DosError error = host::resolveFileName(*fs.state_, name, true, path); error != DosError::kOk)
    return error;
  return state_->openExisting(path);
}

DosError AppendFile::openForAppend(const FoundFile& found) {
  if (state_->fd >= 0) (void)close();
  state_->reset();
  std::string path;
  if (const DosError error = FoundFile::State::openPath(found.state_.get(), true, path); error != DosError::kOk) return error;
  return state_->openExisting(path);
}

DosError AppendFile::writeLine(std::string_view line) {
  State& s = *state_;
  if (s.fd < 0) return DosError::kAccessDenied;
  if (s.failure != DosError::kOk) return s.failure;
  s.scratch.assign(line);
  s.scratch.append("\r\n");
  // The mark is cut off before the first line is written: a kill between
  // the two then leaves the text a DOS reader sees as it was.
  if (!s.tail.empty() && !s.tailCutOff) {
    while (::ftruncate(s.fd, s.cut) != 0) {
      if (errno == EINTR) continue;
      s.failure = fromErrno(errno, Operation::Write);
      return s.failure;
    }
    s.tailCutOff = true;
  }
  const DosError error = host::writeAll(s.fd, s.scratch.data(), s.scratch.size(), s.writeAt);
  if (error != DosError::kOk) {
    s.takeBack();
    s.failure = error;
    return error;
  }
  s.writeAt += static_cast<off_t>(s.scratch.size());
  return DosError::kOk;
}

DosError AppendFile::close() {
  State& s = *state_;
  if (s.fd < 0) return DosError::kOk;
  DosError result = DosError::kOk;
  // Some file systems (network ones, delayed allocation) report a full disk
  // only here; the lines are taken back then as for a failed write.
  if (s.failure == DosError::kOk && s.writeAt != s.cut) {
    if (const int failed = host::syncFile(s.fd); failed != 0) {
      result = fromErrno(failed, Operation::Close);
      s.takeBack();
    }
  }
  if (::close(s.fd) != 0 && result == DosError::kOk && errno != EINTR)
    result = fromErrno(errno, Operation::Close);
  s.reset();
  return result;
}

}  // namespace zev::dos
