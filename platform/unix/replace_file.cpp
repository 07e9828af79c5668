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
  // The new file beside the old one, or the old file itself in place; its
  // descriptor and the test faults its calls ask.
  host::DescriptorFile opened;
  host::Descriptor& fd = opened.fd;
  host::Faults& fault = opened.fault;
  std::string target;     // the file to replace (links followed)
  std::string temporary;  // the new contents, beside it under a hidden name
  // No file could be made beside the old one: the old file is open, and is
  // rewritten at the close from the lines gathered whole in `gathered`.
  bool inPlace = false;
  std::string gathered;
  bool rewroteInPlace = false;  // the last close went that way
  // The old file's name when it differs from the name asked for only in
  // case, and that name: once the new contents are in place, the one is
  // renamed to the other.
  std::string oldName;
  std::string newName;
  std::function<std::string(std::size_t)> temporaryLetters;
  BufferedLineWriter lines{[this](const char* bytes, std::size_t size) {
    if (!inPlace) return host::writeAll(fd.get(), bytes, size, -1, fault);
    gathered.append(bytes, size);
    return DosError::kOk;
  }};

  void discard() {
    (void)fd.reset();
    if (!temporary.empty()) ::unlink(temporary.c_str());
    temporary.clear();
    target.clear();
    inPlace = false;
    gathered.clear();
    oldName.clear();
    newName.clear();
    lines.reset();
  }
  // Opens the new file beside `path` under a free hidden name; the errno
  // of the failure otherwise.
  int createBeside(const std::string& path);
  // The calls the shared close (dos_files_replace.hpp) stands on.
  DosError takeOverOldFile();
  DosError moveIntoPlace();
  DosError stillWritable() const;
  // Gives the file the name asked for. Not done when another file has
  // taken that name since (it is not this one's to replace); a file system
  // that ignores case takes the rename as the change of case it is.
  void giveNameAsked() const;
  void durableNames() const;
};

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

void ReplaceFile::State::giveNameAsked() const {
  if (oldName.empty()) return;
  if (host::renameWithoutReplacing(oldName, newName) != EEXIST) return;
  // Taken: by another file, left alone, or, where the file system ignores
  // case, by this very file under its other spelling.
  struct stat from {};
  struct stat to {};
  if (::lstat(oldName.c_str(), &from) == 0 && ::lstat(newName.c_str(), &to) == 0 && to.st_dev == from.st_dev &&
      to.st_ino == from.st_ino)
    (void)::rename(oldName.c_str(), newName.c_str());
}

int ReplaceFile::State::createBeside(const std::string& path) {
  const std::string dir = directoryOf(path);
  const std::string base = path.substr(path.rfind('/') + 1);
  // A leading dot hides the new file from every search while it is written,
  // and from later ones should a kill leave it behind.
  const std::string prefix = dir + "/." + base.substr(0, std::min<std::size_t>(base.size(), 200));
  TemporaryLetters letters(temporaryLetters, static_cast<std::uint64_t>(::getpid()));
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    const std::string candidate = prefix + temporarySuffix(letters);
    if (fault && fault(FileCall::kCreate) == DosError::kAccessDenied) return EACCES;
    fd = host::openFile(candidate, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd.isOpen()) {
      temporary = candidate;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

namespace {

// No file can be made beside the old one, but the old one may still be
// rewritten: a folder the user may not write, or a path with no room for
// the longer name.
bool roomOnlyInPlace(int createFailure) {
  return createFailure == EACCES || createFailure == EPERM || createFailure == ENAMETOOLONG;
}

// The old file's owner and permission bits go onto the new file.
DosError takeOwnerAndMode(int fd, const struct stat& old) {
  // Owner first: a change of owner clears set-id bits that fchmod restores.
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    // Only root may give a file away; the bits still come across.
  }
  return ::fchmod(fd, old.st_mode & 07777) == 0 ? DosError::kOk : fromErrno(errno, Operation::Close);
}

}  // namespace

DosError ReplaceFile::create(const FileSystem& fs, std::string_view name) {
  State& s = *state_;
  s.discard();
  // The settings files are written under the names the program gives, in
  // small letters, also where the old one was loaded under capitals; the
  // old file is replaced in place and then renamed, so that at every
  // moment one whole settings file is there.
  std::string folder;
  std::string given;
  std::string existing;
  if (const DosError error = host::resolveForReplace(*fs.state_, name, folder, given, existing);
      error != DosError::kOk)
    return error;
  std::string path = folder + (existing.empty() ? given : existing);
  if (!existing.empty() && existing != given) {
    s.oldName = path;
    s.newName = folder + given;
  }
  if (const DosError error = followLinks(path); error != DosError::kOk) return error;
  bool exists = false;
  struct stat info {};
  if (const DosError error = checkReplaceable(path, exists, info); error != DosError::kOk) return error;
  s.target = path;
  s.fault = fs.state_->fault;
  s.temporaryLetters = fs.state_->temporaryLetters;
  const int failed = s.createBeside(path);
  if (failed == 0) return DosError::kOk;
  if (exists && roomOnlyInPlace(failed)) {
    // "Create it, or empty it if it exists": the old file itself is
    // written, at the close, once the new lines are all there.
    if (const DosError error = host::openOrdinary(path, O_RDWR, s.fd, info); error != DosError::kOk) {
      s.discard();
      return error;
    }
    s.inPlace = true;
    return DosError::kOk;
  }
  s.discard();
  return fromErrno(failed == EEXIST ? EACCES : failed, Operation::Create);
}

DosError ReplaceFile::State::takeOverOldFile() {
  bool exists = false;
  struct stat old {};
  const DosError error = checkReplaceable(target, exists, old);
  if (error != DosError::kOk || !exists) return error;
  return takeOwnerAndMode(fd.get(), old);
}

DosError ReplaceFile::State::moveIntoPlace() {
  return ::rename(temporary.c_str(), target.c_str()) == 0 ? DosError::kOk : fromErrno(errno, Operation::Close);
}

DosError ReplaceFile::State::stillWritable() const {
  // It may have become read-only while the lines were gathered.
  struct stat old {};
  if (::fstat(fd.get(), &old) != 0) return fromErrno(errno, Operation::Close);
  return host::isReadOnly(old) ? DosError::kAccessDenied : DosError::kOk;
}

void ReplaceFile::State::durableNames() const {
  // The renames are made durable by syncing the folders that hold them.
  host::syncFolder(directoryOf(target));
  // A link renamed in another folder than the file it names.
  if (!newName.empty() && directoryOf(newName) != directoryOf(target)) host::syncFolder(directoryOf(newName));
}

}  // namespace zev::dos

// The shared close, over the calls above.
#include "platform/dos_files_replace.hpp"
