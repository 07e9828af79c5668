// The Unix side of an AppendFile: the descriptor it appends through and
// the calls TextAppender makes of it. The opens that lead to it are the
// shared ones (dos_files_common.cpp).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/dos_files.hpp"
#include "platform/dos_text.hpp"
#include "platform/unix/host_files.hpp"

namespace zev::dos {

struct AppendFile::State final : AppendTarget {
  host::Descriptor fd;
  std::string createdPath;  // set when this AppendFile made the file
  std::function<void()> checkpoint;
  host::Faults fault;
  // The file went from its folder while this run waited for it.
  bool vanished = false;
  TextAppender lines{*this};

  void reset() {
    (void)fd.reset();
    createdPath.clear();
    lines.reset();
  }
  // What the file system says for this file: its checkpoint and its faults.
  void takeFrom(const FileSystem::State& fs) {
    checkpoint = fs.checkpoint;
    fault = fs.fault;
  }

  bool isOpen() const override { return fd.isOpen(); }
  DosError lock() override {
    const DosError error =
        host::lockWhole(fd.get(), std::chrono::steady_clock::now() + kAppendLockWait, checkpoint, fault);
    if (error != DosError::kOk) return error;
    // The run that held the lock may have made the file and taken it back:
    // what this descriptor reaches then is in no folder any more.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fromErrno(errno, Operation::Open);
    vanished = info.st_nlink == 0;
    return vanished ? DosError::kFileNotFound : DosError::kOk;
  }
  DosError size(std::uint64_t& bytes) override {
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fromErrno(errno, Operation::Read);
    bytes = static_cast<std::uint64_t>(info.st_size);
    return DosError::kOk;
  }
  DosError readAt(std::uint64_t offset, char* into, std::size_t size) override {
    std::size_t have = 0;
    while (have < size) {
      const ssize_t got = ::pread(fd.get(), into + have, size - have, static_cast<off_t>(offset + have));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return fromErrno(got < 0 ? errno : 0, Operation::Read);
      have += static_cast<std::size_t>(got);
    }
    return DosError::kOk;
  }
  DosError writeAt(std::uint64_t offset, const char* bytes, std::size_t size) override {
    return host::writeAll(fd.get(), bytes, size, static_cast<off_t>(offset), fault);
  }
  DosError setSize(std::uint64_t size) override {
    while (::ftruncate(fd.get(), static_cast<off_t>(size)) != 0) {
      if (errno != EINTR) return fromErrno(errno, Operation::Write);
    }
    return DosError::kOk;
  }
  DosError flush() override { return host::syncFile(fd.get(), fault); }
  DosError close() override { return host::closeFile(fd, fault); }
  // Removed while the lock is still held: a run waiting for it sees the
  // file gone and makes its own. Only if the name still holds this file.
  void removeCreated() override {
    struct stat mine {};
    struct stat named {};
    if (::fstat(fd.get(), &mine) == 0 && ::lstat(createdPath.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
        mine.st_ino == named.st_ino)
      ::unlink(createdPath.c_str());
    createdPath.clear();
  }

  // Opens an existing ordinary file for appending: checks that it may be
  // written, then locks it and finds where writing will start.
  DosError openExisting(const std::string& path);
  // A new file, or the existing one under that name appended to.
  DosError createAt(const std::string& path);
  // The existing file; made again where another run took it back while
  // this one waited, so that the line still goes where it was meant to.
  DosError appendTo(const std::string& path) {
    const DosError error = openExisting(path);
    if (!vanished) return error;
    reset();
    return createAt(path);
  }
};

}  // namespace zev::dos
