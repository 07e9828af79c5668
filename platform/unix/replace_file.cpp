// Settings files rewritten whole beside the old file and renamed into place.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <random>

#include "platform/dos_files.hpp"
#include "platform/dos_files_common.hpp"
#include "platform/dos_text.hpp"
#include "platform/unix/host_files.hpp"

namespace zev::dos {

struct ReplaceFile::State {
  int fd = -1;
  std::string target;     // the file to replace (links followed)
  std::string temporary;  // the new contents, beside it under a hidden name
  BufferedLineWriter lines{[this](const char* bytes, std::size_t size) { return host::writeAll(fd, bytes, size, -1); }};

  void discard() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!temporary.empty()) ::unlink(temporary.c_str());
    temporary.clear();
    target.clear();
    lines.reset();
  }
};

ReplaceFile::ReplaceFile() : state_(std::make_unique<State>()) {}

ReplaceFile::~ReplaceFile() { state_->discard(); }

namespace {

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows symbolic links from `path` to the file they finally name, so that
// the new file replaces that file and the link stays a link. A link to
// nothing is refused: a create never makes the file a link points to.
DosError followLinks(std::string& path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      if (errno != ENOENT) return fromErrno(errno, Operation::Create);
      return hops == 0 ? DosError::kOk : DosError::kAccessDenied;
    }
    if (!S_ISLNK(info.st_mode)) return DosError::kOk;
    std::array<char, PATH_MAX> buffer{};
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size() - 1);
    if (length < 0) return fromErrno(errno, Operation::Create);
    std::string next(buffer.data(), static_cast<std::size_t>(length));
    if (next.empty()) return DosError::kPathNotFound;
    path = next.front() == '/' ? next : directoryOf(path) + "/" + next;
  }
  return DosError::kPathNotFound;
}

DosError checkReplaceable(const std::string& path, bool& exists, struct stat& info) {
  exists = false;
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return DosError::kOk;
    return fromErrno(errno, Operation::Create);
  }
  exists = true;
  // A directory, a device or a FIFO is no settings file to put a file in
  // place of; a file nobody may write is read-only, even for root.
  if (!S_ISREG(info.st_mode) || host::isReadOnly(info)) return DosError::kAccessDenied;
  // The rename needs only a writable directory; a user who may not write
  // the old file itself is refused all the same, as an open would be.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return fromErrno(errno, Operation::Create);
  return DosError::kOk;
}

}  // namespace

DosError ReplaceFile::create(const FileSystem& fs, std::string_view name) {
  State& s = *state_;
  s.discard();
  std::string path;
  if (const DosError error = host::resolveFileName(*fs.state_, name, false, path); error != DosError::kOk)
    return error;
  if (const DosError error = followLinks(path); error != DosError::kOk) return error;
  bool exists = false;
  struct stat info {};
  if (const DosError error = checkReplaceable(path, exists, info); error != DosError::kOk) return error;

  const std::string dir = directoryOf(path);
  const std::string base = path.substr(path.rfind('/') + 1);
  // A leading dot hides the new file from every search while it is written,
  // and from later ones should a kill leave it behind.
  const std::string prefix = dir + "/." + base.substr(0, std::min<std::size_t>(base.size(), 200));
  std::random_device seed;
  std::mt19937_64 generator(static_cast<std::uint64_t>(seed()) ^ static_cast<std::uint64_t>(::getpid()));
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    const std::string candidate = prefix + temporarySuffix(generator);
    const int fd = host::openFile(candidate, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      s.fd = fd;
      s.temporary = candidate;
      s.target = path;
      return DosError::kOk;
    }
    if (errno != EEXIST) return fromErrno(errno, Operation::Create);
  }
  return DosError::kAccessDenied;
}

DosError ReplaceFile::writeLine(std::string_view line) {
  State& s = *state_;
  if (s.fd < 0) return DosError::kAccessDenied;
  return s.lines.writeLine(line);
}

DosError ReplaceFile::close() {
  State& s = *state_;
  if (s.fd < 0) return DosError::kOk;
  DosError error = s.lines.finish();
  if (error == DosError::kOk) {
    // The old file is looked at again: it may have become read-only or a
    // directory while the lines were written.
    bool exists = false;
    struct stat old {};
    error = checkReplaceable(s.target, exists, old);
    if (error == DosError::kOk && exists) {
      // Owner first: a change of owner clears set-id bits that fchmod restores.
      if (::fchown(s.fd, old.st_uid, old.st_gid) != 0) {
        // Only root may give a file away; the bits still come across.
      }
      if (::fchmod(s.fd, old.st_mode & 07777) != 0) error = fromErrno(errno, Operation::Close);
    }
  }
  if (error == DosError::kOk) {
    if (const int failed = host::syncFile(s.fd); failed != 0) error = fromErrno(failed, Operation::Close);
  }
  if (error == DosError::kOk) {
    const int fd = s.fd;
    s.fd = -1;
    if (::close(fd) != 0 && errno != EINTR) error = fromErrno(errno, Operation::Close);
  }
  if (error == DosError::kOk && ::rename(s.temporary.c_str(), s.target.c_str()) != 0)
    error = fromErrno(errno, Operation::Close);
  if (error != DosError::kOk) {
    s.discard();
    return error;
  }
  s.temporary.clear();
  // The rename itself is made durable by syncing the directory that holds it;
  // where that cannot be done the new file is in place all the same.
  const int dirFd = host::openFile(directoryOf(s.target), O_RDONLY | O_DIRECTORY);
  if (dirFd >= 0) {
    host::syncFile(dirFd);
    ::close(dirFd);
  }
  s.discard();
  return DosError::kOk;
}

}  // namespace zev::dos
