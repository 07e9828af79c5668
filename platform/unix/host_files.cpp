#include "platform/unix/host_files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace zev::dos {

DosError fromErrno(int errnoValue, Operation operation) {
  switch (errnoValue) {
    case 0:  // no errno
      return shortTransfer(operation);
    case ENOENT:
      return missingFile(operation);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return DosError::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return DosError::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return DosError::kAccessDenied;
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return DosError::kDiskWriteError;
    case EROFS:
      return DosError::kWriteProtected;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return DosError::kDriveNotReady;
    case EIO:
      return mediumFault(operation);
    default:
      return DosError::kGeneralFailure;
  }
}

}  // namespace zev::dos

namespace zev::dos::host {

int Descriptor::reset() {
  if (fd_ < 0) return 0;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

Descriptor openFile(const std::string& path, int flags, mode_t mode) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0 || errno != EINTR) return Descriptor(fd);
  }
}

DosError openOrdinary(const std::string& path, int flags, Descriptor& fd, struct stat& info) {
  (void)fd.reset();
  // Looked at before the open, so that no device is ever opened (opening
  // some has effects of its own), and again after it, on what was opened.
  if (::stat(path.c_str(), &info) != 0) return fromErrno(errno, Operation::Open);
  if (!S_ISREG(info.st_mode)) return DosError::kAccessDenied;
  Descriptor opened = openFile(path, flags | O_NONBLOCK);
  if (!opened.isOpen()) return fromErrno(errno, Operation::Open);
  if (::fstat(opened.get(), &info) != 0) return fromErrno(errno, Operation::Open);
  if (!S_ISREG(info.st_mode)) return DosError::kAccessDenied;
  // O_NONBLOCK was for the open alone; reads and writes of a regular file
  // wait as usual.
  const int status = ::fcntl(opened.get(), F_GETFL);
  if (status == -1 || ::fcntl(opened.get(), F_SETFL, status & ~O_NONBLOCK) == -1)
    return fromErrno(errno, Operation::Open);
  fd = std::move(opened);
  return DosError::kOk;
}

namespace {

// One try at the lock: 0 when held, EAGAIN while another holds it, or the
// errno of a lock the file system cannot take.
int tryLock(int fd, const Faults& faults) {
  if (faults) {
    const DosError fault = faults(FileCall::kLock);
    if (fault == DosError::kSharingViolation) return EAGAIN;
    if (fault != DosError::kOk) return ENOLCK;
  }
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  whole.l_start = 0;
  whole.l_len = 0;  // to the end, however far the file grows
  for (;;) {
#ifdef F_OFD_SETLK
    // An older kernel does not know the command (EINVAL): the record lock
    // below still keeps other processes out.
    if (::fcntl(fd, F_OFD_SETLK, &whole) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno == EACCES || errno == EAGAIN) return EAGAIN;
    if (errno != EINVAL) return errno;
#endif
    if (::fcntl(fd, F_SETLK, &whole) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno == EACCES || errno == EAGAIN) return EAGAIN;
    return errno;
  }
}

}  // namespace

DosError lockWhole(int fd, std::chrono::steady_clock::time_point deadline, const std::function<void()>& checkpoint,
                   const Faults& faults) {
  for (;;) {
    // A lock the file system cannot take (ENOLCK, EINVAL, EOPNOTSUPP on
    // some network ones) is no reason to refuse the append: it goes on as
    // it always did there.
    if (tryLock(fd, faults) != EAGAIN) return DosError::kOk;
    if (std::chrono::steady_clock::now() >= deadline) return DosError::kSharingViolation;
    if (checkpoint) checkpoint();
    // Short enough that a line written by the holder is followed at once,
    // long enough that fifty waiting runs cost nothing.
    struct timespec pause {0, 10 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
}

DosError writeAll(int fd, const char* bytes, std::size_t size, off_t offset, const Faults& faults) {
  if (faults) {
    if (const DosError error = faults(FileCall::kWrite); error != DosError::kOk) return error;
  }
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

namespace {

// 0 or the errno of a failed sync.
int syncToMedium(int fd) {
#ifdef F_FULLFSYNC
  // Where the file system cannot (ENOTSUP, EINVAL), fsync is what there is.
  if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
  if (errno != ENOTSUP && errno != EINVAL && errno != ENOTTY) return errno;
#endif
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    return errno == EINVAL ? 0 : errno;
  }
  return 0;
}

}  // namespace

DosError syncFile(int fd, const Faults& faults) {
  if (faults) {
    if (const DosError error = faults(FileCall::kSync); error != DosError::kOk) return error;
  }
  const int failed = syncToMedium(fd);
  return failed == 0 ? DosError::kOk : fromErrno(failed, Operation::Close);
}

DosError closeFile(Descriptor& fd, const Faults& faults) {
  const DosError fault = faults ? faults(FileCall::kClose) : DosError::kOk;
  const int failed = fd.reset();
  if (fault != DosError::kOk) return fault;
  return failed == 0 ? DosError::kOk : fromErrno(failed, Operation::Close);
}

void syncFolder(const std::string& folder) {
  Descriptor dir = openFile(folder, O_RDONLY | O_DIRECTORY);
  if (dir.isOpen()) (void)syncToMedium(dir.get());
}

int renameWithoutReplacing(const std::string& from, const std::string& to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL: a file system that cannot refuse so; the link below can.
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  if (::link(from.c_str(), to.c_str()) == 0) {
    // Both names hold the file now; the old one goes. Should that fail, the
    // file is there under both, which loses nothing.
    (void)::unlink(from.c_str());
    return 0;
  }
  // EPERM, ENOTSUP: a file system without hard links (FAT, some network
  // ones), where nothing better than a look just before is to be had.
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return errno;
  struct stat info {};
  if (::lstat(to.c_str(), &info) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

DosError openForReading(const std::string& path, Descriptor& fd) {
  struct stat info {};
  return openOrdinary(path, O_RDONLY, fd, info);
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
