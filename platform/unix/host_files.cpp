#include "platform/unix/host_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zev::dos::host {

int openFile(const std::string& path, int flags, mode_t mode) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

DosError openOrdinary(const std::string& path, int flags, int& fd, struct stat& info) {
  fd = -1;
  // Looked at before the open, so that no device is ever opened (opening
  // some has effects of its own), and again after it, on what was opened.
  if (::stat(path.c_str(), &info) != 0) return fromErrno(errno, Operation::Open);
  if (!S_ISREG(info.st_mode)) return DosError::kAccessDenied;
  const int opened = openFile(path, flags | O_NONBLOCK);
  if (opened < 0) return fromErrno(errno, Operation::Open);
  if (::fstat(opened, &info) != 0 || !S_ISREG(info.st_mode)) {
    const DosError error = S_ISREG(info.st_mode) ? fromErrno(errno, Operation::Open) : DosError::kAccessDenied;
    ::close(opened);
    return error;
  }
  ::fcntl(opened, F_SETFL, ::fcntl(opened, F_GETFL) & ~O_NONBLOCK);
  fd = opened;
  return DosError::kOk;
}

DosError writeAll(int fd, const char* bytes, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t wrote = offset >= 0 ? ::pwrite(fd, bytes, size, offset) : ::write(fd, bytes, size);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return fromErrno(errno, Operation::Write);
    }
    if (wrote == 0) return DosError::kDiskWriteError;
    bytes += wrote;
    size -= static_cast<std::size_t>(wrote);
    if (offset >= 0) offset += wrote;
  }
  return DosError::kOk;
}

int syncFile(int fd) {
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    return errno == EINVAL ? 0 : errno;
  }
  return 0;
}

DosError DescriptorSource::read(char* into, std::size_t capacity, std::size_t& got) {
  got = 0;
  for (;;) {
    const ssize_t n = ::read(fd_, into, capacity);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return DosError::kOk;
    }
    if (errno != EINTR) return fromErrno(errno, Operation::Read);
  }
}

}  // namespace zev::dos::host
