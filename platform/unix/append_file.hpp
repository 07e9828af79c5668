// The Unix side of an AppendFile: the descriptor it appends through and
// the calls TextAppender makes of it. The opens that lead to it are the
// shared ones (dos_files_opens.hpp).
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

struct AppendFile::State final : host::DescriptorCalls<AppendTarget> {
  std::string createdPath;  // set when this AppendFile made the file
  std::function<void()> checkpoint;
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
