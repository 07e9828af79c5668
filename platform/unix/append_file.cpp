// Creating and appending to batch files, with a failed append taken back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/dos_files.hpp"
#include "platform/dos_text.hpp"
#include "platform/unix/host_files.hpp"

namespace zev::dos {

struct AppendFile::State final : AppendTarget {
  int fd = -1;
  std::string createdPath;  // set when this AppendFile made the file
  TextAppender lines{*this};

  void reset() {
    fd = -1;
    createdPath.clear();
    lines.reset();
  }

  bool isOpen() const override { return fd >= 0; }
  DosError readAt(std::uint64_t offset, char* into, std::size_t size) override {
    std::size_t have = 0;
    while (have < size) {
      const ssize_t got = ::pread(fd, into + have, size - have, static_cast<off_t>(offset + have));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return fromErrno(got < 0 ? errno : 0, Operation::Read);
      have += static_cast<std::size_t>(got);
    }
    return DosError::kOk;
  }
  DosError writeAt(std::uint64_t offset, const char* bytes, std::size_t size) override {
    return host::writeAll(fd, bytes, size, static_cast<off_t>(offset));
  }
  DosError setSize(std::uint64_t size) override {
    while (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
      if (errno != EINTR) return fromErrno(errno, Operation::Write);
    }
    return DosError::kOk;
  }
  DosError flush() override {
    const int failed = host::syncFile(fd);
    return failed == 0 ? DosError::kOk : fromErrno(failed, Operation::Close);
  }
  DosError close() override {
    const int closing = fd;
    fd = -1;
    if (::close(closing) != 0 && errno != EINTR) return fromErrno(errno, Operation::Close);
    return DosError::kOk;
  }
  // The descriptor stays open: a Unix file goes from its folder while open.
  void removeCreated() override {
    ::unlink(createdPath.c_str());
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
  // Never closed: the dialogue was left before the append was complete, so
  // what it added goes again.
  s.lines.abandon();
  if (s.fd >= 0) ::close(s.fd);
}

DosError AppendFile::State::openExisting(const std::string& path) {
  int opened = -1;
  struct stat info {};
  if (const DosError error = host::openOrdinary(path, O_RDWR, opened, info); error != DosError::kOk) return error;
  fd = opened;
  const auto fail = [&](DosError error) {
    ::close(opened);
    reset();
    return error;
  };
  if (host::isReadOnly(info)) return fail(DosError::kAccessDenied);
  if (const DosError error = lines.startAtEnd(static_cast<std::uint64_t>(info.st_size)); error != DosError::kOk)
    return fail(error);
  return DosError::kOk;
}

DosError AppendFile::State::createAt(const std::string& path) {
  // O_EXCL: a symbolic link under the name, dangling or not, is never
  // followed to create a file somewhere else.
  const int created = host::openFile(path, O_RDWR | O_CREAT | O_EXCL, 0666);
  if (created >= 0) {
    fd = created;
    createdPath = path;
    lines.startCreated();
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

DosError AppendFile::writeLine(std::string_view line) { return state_->lines.writeLine(line); }

DosError AppendFile::close() {
  State& s = *state_;
  const DosError result = s.lines.close();
  s.reset();
  return result;
}

}  // namespace zev::dos
