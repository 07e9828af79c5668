#include "platform/dos_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "platform/dos_text.hpp"
#include "platform/dos_wildcard.hpp"

namespace zev::dos {

int fromErrno(int errnoValue, Operation operation) {
  switch (errnoValue) {
    case 0:
      // No errno: a read that stopped short of what it needed, or a write
      // that wrote fewer bytes than asked for.
      if (operation == Operation::Read) return kDiskReadError;
      if (operation == Operation::Write || operation == Operation::Close) return kDiskWriteError;
      return kGeneralFailure;
    case ENOENT:
      // Creating needs only the directory: when that is missing, the path is.
      return operation == Operation::Create ? kPathNotFound : kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskWriteError;
    case EROFS:
      return kWriteProtected;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return kDriveNotReady;
    case EIO:
      if (operation == Operation::Read) return kReadFault;
      if (operation == Operation::Write || operation == Operation::Close) return kWriteFault;
      return kGeneralFailure;
    default:
      return kGeneralFailure;
  }
}

Environment processEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

// ---------------------------------------------------------------------------
// FileSystem

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }
bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

FileSystem::FileSystem(std::string currentDirectory, Environment environment)
    : currentDirectory_(std::move(currentDirectory)), environment_(std::move(environment)) {
  if (currentDirectory_.empty()) currentDirectory_.assign(1, '.');
}

int FileSystem::locateStart(std::string_view& name, std::string& base) const {
  if (name.size() >= 2 && name[1] == ':' && isDriveLetter(name[0])) {
    std::optional<std::string> value;
    if (environment_) value = environment_(std::string("ZEV_DRIVE_") + foldCase(name[0]));
    // An empty variable names no directory, so no drive either.
    if (!value || value->empty()) return kInvalidDrive;
    if (value->find('\0') != std::string::npos) return kInvalidDrive;
    base = value->front() == '/' ? *value : currentDirectory_ + "/" + *value;
    name.remove_prefix(2);
  } else if (!name.empty() && isSeparator(name.front())) {
    base.assign(1, '/');
  } else {
    base = currentDirectory_;
  }
  if (base.empty() || base.back() != '/') base.push_back('/');
  return kOk;
}

// The drive lookup is private to FileSystem; the helpers below reach it here.
struct FileSystemAccess {
  static int locate(const FileSystem& fs, std::string_view& name, std::string& base) {
    return fs.locateStart(name, base);
  }
};

namespace {

constexpr std::size_t kSearchNameLimit = 79;
constexpr std::size_t kHostNameLimit = NAME_MAX;
constexpr std::size_t kHostPathLimit = PATH_MAX - 1;

// A name taken apart: the host directory it starts from and its components.
struct SplitName {
  std::string base;  // ends with '/'
  std::vector<std::string_view> components;
  bool endsWithSeparator = false;
};

// A last component DOS could hold as a file name.
bool isFileComponent(std::string_view component) {
  return !component.empty() && component.front() != '.' && !hasWildcard(component);
}

int splitName(const FileSystem& fs, std::string_view name, SplitName& split) {
  if (name.find('\0') != std::string_view::npos) return kPathNotFound;
  if (name.size() > kHostPathLimit) return kPathNotFound;
  if (const int error = FileSystemAccess::locate(fs, name, split.base); error != kOk) return error;
  split.components.clear();
  std::size_t i = 0;
  while (i < name.size()) {
    while (i < name.size() && isSeparator(name[i])) ++i;
    const std::size_t start = i;
    while (i < name.size() && !isSeparator(name[i])) ++i;
    if (i > start) {
      if (i - start > kHostNameLimit) return kPathNotFound;
      split.components.push_back(name.substr(start, i - start));
    }
  }
  split.endsWithSeparator = !name.empty() && isSeparator(name.back());
  return kOk;
}

int errnoOr(int fallback) { return errno != 0 ? errno : fallback; }

// Finds `component` among the entries of `dir`: the exact spelling first
// (one lstat, the usual case), otherwise the case-insensitive match that
// sorts first by bytes, so that the choice never depends on directory order.
// Returns 0 or an errno value; ENOENT when nothing matches.
int findEntry(const std::string& dir, std::string_view component, std::string& found) {
  std::string path = dir;
  path.append(component);
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    found.assign(component);
    return 0;
  }
  if (errno != ENOENT) return errno;
  DIR* stream = ::opendir(dir.c_str());
  if (stream == nullptr) return errnoOr(ENOENT);
  bool any = false;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view entryName(entry->d_name);
    if (equalsIgnoringCase(entryName, component) && (!any || entryName < std::string_view(found))) {
      found.assign(entryName);
      any = true;
    }
  }
  ::closedir(stream);
  return any ? 0 : ENOENT;
}

// Walks the directory components (all but the last) from `split.base`;
// `dir` ends up as the host directory that holds the last component.
int resolveDirectories(const SplitName& split, std::size_t count, std::string& dir) {
  dir = split.base;
  std::string found;
  for (std::size_t i = 0; i < count; ++i) {
    const int error = findEntry(dir, split.components[i], found);
    if (error == ENOENT || error == ENOTDIR) return kPathNotFound;
    if (error != 0) return fromErrno(error, Operation::Open);
    dir.append(found);
    dir.push_back('/');
  }
  if (dir.size() > kHostPathLimit) return kPathNotFound;
  return kOk;
}

// The host path of a file to open or create: every directory component must
// exist; the last one is an existing entry when one matches, or as given.
// `mustExist` refuses a missing last component with error 2.
int resolveFileName(const FileSystem& fs, std::string_view name, bool mustExist, std::string& hostPath) {
  SplitName parts;
  if (const int error = splitName(fs, name, parts); error != kOk) return error;
  if (parts.components.empty() || parts.endsWithSeparator || !isFileComponent(parts.components.back()))
    return kPathNotFound;
  std::string dir;
  if (const int error = resolveDirectories(parts, parts.components.size() - 1, dir); error != kOk)
    return error;
  std::string found;
  const std::string_view last = parts.components.back();
  const int error = findEntry(dir, last, found);
  if (error == ENOENT) {
    if (mustExist) return kFileNotFound;
    found.assign(last);
  } else if (error == ENOTDIR) {
    return kPathNotFound;
  } else if (error != 0) {
    return fromErrno(error, Operation::Open);
  }
  hostPath = dir + found;
  if (hostPath.size() > kHostPathLimit) return kPathNotFound;
  return kOk;
}

bool isOrdinaryEntry(int dirFd, const dirent& entry) {
  if (entry.d_type == DT_REG) return true;
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
  struct stat info {};
  return ::fstatat(dirFd, entry.d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

bool FileSystem::findFile(std::string_view name) const {
  if (name.size() > kSearchNameLimit) name = name.substr(0, kSearchNameLimit);
  SplitName parts;
  if (splitName(*this, name, parts) != kOk) return false;
  if (parts.components.empty() || parts.endsWithSeparator) return false;
  std::string dir;
  if (resolveDirectories(parts, parts.components.size() - 1, dir) != kOk) return false;
  const std::string_view pattern = parts.components.back();
  const bool wildcard = hasWildcard(pattern);
  if (!wildcard) {
    if (pattern.front() == '.') return false;
    std::string exact = dir;
    exact.append(pattern);
    struct stat info {};
    if (::stat(exact.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return true;
  }
  DIR* stream = ::opendir(dir.c_str());
  if (stream == nullptr) return false;
  const int dirFd = ::dirfd(stream);
  bool found = false;
  while (const dirent* entry = ::readdir(stream)) {
    if (entry->d_name[0] == '.') continue;
    const std::string_view entryName(entry->d_name);
    const bool matches = wildcard ? matchesWildcard(pattern, entryName)
                                  : (equalsIgnoringCase(pattern, entryName) && pattern != entryName);
    if (matches && isOrdinaryEntry(dirFd, *entry)) {
      found = true;
      break;
    }
  }
  ::closedir(stream);
  return found;
}

int FileSystem::resolveExisting(std::string_view name, std::string& hostPath) const {
  SplitName parts;
  if (const int error = splitName(*this, name, parts); error != kOk) return error;
  if (parts.components.empty()) {
    hostPath = parts.base;
    return kOk;
  }
  std::string dir;
  if (const int error = resolveDirectories(parts, parts.components.size() - 1, dir); error != kOk)
    return error;
  std::string found;
  const int error = findEntry(dir, parts.components.back(), found);
  if (error == ENOENT) return parts.endsWithSeparator ? kPathNotFound : kFileNotFound;
  if (error == ENOTDIR) return kPathNotFound;
  if (error != 0) return fromErrno(error, Operation::Open);
  hostPath = dir + found;
  if (hostPath.size() > kHostPathLimit) return kPathNotFound;
  return kOk;
}

int FileSystem::resolveForCreate(std::string_view name, std::string& hostPath) const {
  return resolveFileName(*this, name, false, hostPath);
}

namespace {

int openHostFile(const std::string& path, int flags, mode_t mode = 0) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// Writes all of `bytes` at `offset` (or at the file position when offset < 0).
// Returns 0 or a DOS error number; a write that stops short is 101.
int writeAll(int fd, const char* bytes, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t wrote = offset >= 0 ? ::pwrite(fd, bytes, size, offset) : ::write(fd, bytes, size);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return fromErrno(errno, Operation::Write);
    }
    if (wrote == 0) return kDiskWriteError;
    bytes += wrote;
    size -= static_cast<std::size_t>(wrote);
    if (offset >= 0) offset += wrote;
  }
  return kOk;
}

bool isReadOnly(const struct stat& info) { return (info.st_mode & 0222) == 0; }

// Syncs `fd`; 0 or the errno of a failure. EINVAL means a file that cannot
// be synced (a special file, some file systems): nothing to wait for then.
int syncFile(int fd) {
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    return errno == EINVAL ? 0 : errno;
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// TextReader

struct TextReader::State {
  int fd = -1;
  std::unique_ptr<TextLineReader> lines;
};

TextReader::TextReader() : state_(new State) {}

TextReader::~TextReader() {
  close();
  delete state_;
}

int TextReader::open(const FileSystem& fs, std::string_view name) {
  close();
  std::string path;
  if (const int error = resolveFileName(fs, name, true, path); error != kOk) return error;
  // O_NONBLOCK so that a FIFO cannot hang the open; reads block again below.
  const int fd = openHostFile(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return fromErrno(errno, Operation::Open);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    const int error = S_ISDIR(info.st_mode) ? kAccessDenied : fromErrno(errno, Operation::Open);
    ::close(fd);
    return error;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  state_->fd = fd;
  state_->lines = std::make_unique<TextLineReader>(fd);
  return kOk;
}

int TextReader::endOfFile(bool& atEnd) {
  if (!state_->lines) {
    atEnd = true;
    return kOk;
  }
  return state_->lines->endOfFile(atEnd);
}

int TextReader::readLine(std::string& line) {
  if (!state_->lines) {
    line.clear();
    return kOk;
  }
  return state_->lines->readLine(line);
}

void TextReader::close() {
  state_->lines.reset();
  if (state_->fd >= 0) ::close(state_->fd);
  state_->fd = -1;
}

// ---------------------------------------------------------------------------
// AppendFile

struct AppendFile::State {
  int fd = -1;
  bool diskFile = false;  // a regular file: positioned writes, take-back possible
  off_t cut = 0;          // where this file's writes begin
  off_t writeAt = 0;      // where the next line goes
  std::string tail;       // the bytes from `cut` to the old end, mark included
  bool tailCutOff = false;
  std::string createdPath;  // set when this AppendFile made the file
  int failure = kOk;
  std::string scratch;

  void reset() {
    fd = -1;
    diskFile = false;
    cut = writeAt = 0;
    tail.clear();
    tailCutOff = false;
    createdPath.clear();
    failure = kOk;
  }

  // Puts the file back as it was at the open: this file's lines removed and
  // the cut-off end-of-file mark and whatever followed it restored.
  void takeBack() {
    if (!diskFile) return;
    while (::ftruncate(fd, cut) != 0 && errno == EINTR) {
    }
    if (!tail.empty()) writeAll(fd, tail.data(), tail.size(), cut);
    writeAt = cut;
    tailCutOff = false;
    // A file that did not exist before goes again, so that no empty batch
    // file is left where the disk was full.
    if (!createdPath.empty()) ::unlink(createdPath.c_str());
    createdPath.clear();
  }
};

AppendFile::AppendFile() : state_(new State) {}

AppendFile::~AppendFile() {
  if (state_->fd >= 0) ::close(state_->fd);
  delete state_;
}

namespace {

// Opens an existing file for appending: checks that it may be written, then
// finds the first Ctrl-Z among its last 128 bytes, where writing will start.
int openExistingForAppend(const std::string& path, int flags, int& fdOut, bool& diskFile, off_t& cut,
                          std::string& tail) {
  const int fd = openHostFile(path, flags);
  if (fd < 0) return fromErrno(errno, Operation::Open);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = fromErrno(errno, Operation::Open);
    ::close(fd);
    return error;
  }
  // Root passes every access check, so the permission bits are read here:
  // a file nobody may write is read-only, as DOS treats it.
  if (S_ISDIR(info.st_mode) || isReadOnly(info)) {
    ::close(fd);
    return kAccessDenied;
  }
  diskFile = S_ISREG(info.st_mode);
  cut = 0;
  tail.clear();
  if (diskFile) {
    const off_t size = info.st_size;
    const off_t lookBack = std::min<off_t>(size, 128);
    std::array<char, 128> last{};
    std::size_t have = 0;
    while (have < static_cast<std::size_t>(lookBack)) {
      const ssize_t got = ::pread(fd, last.data() + have, static_cast<std::size_t>(lookBack) - have,
                                  size - lookBack + static_cast<off_t>(have));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        const int error = fromErrno(got < 0 ? errno : 0, Operation::Read);
        ::close(fd);
        return error;
      }
      have += static_cast<std::size_t>(got);
    }
    cut = size;
    const void* mark = std::memchr(last.data(), TextLineReader::kEndOfFileMark, have);
    if (mark != nullptr) {
      const auto at = static_cast<std::size_t>(static_cast<const char*>(mark) - last.data());
      cut = size - lookBack + static_cast<off_t>(at);
      tail.assign(last.data() + at, have - at);
    }
  }
  fdOut = fd;
  return kOk;
}

}  // namespace

int AppendFile::openExisting(const std::string& path, int flags) {
  State& s = *state_;
  const int error = openExistingForAppend(path, flags, s.fd, s.diskFile, s.cut, s.tail);
  if (error != kOk) {
    s.reset();
    return error;
  }
  s.writeAt = s.cut;
  return kOk;
}

int AppendFile::create(const FileSystem& fs, std::string_view name) {
  if (state_->fd >= 0) close();
  state_->reset();
  std::string path;
  if (const int error = fs.resolveForCreate(name, path); error != kOk) return error;
  const int fd = openHostFile(path, O_RDWR | O_CREAT | O_EXCL, 0666);
  if (fd >= 0) {
    state_->fd = fd;
    state_->diskFile = true;
    state_->createdPath = path;
    return kOk;
  }
  if (errno != EEXIST) return fromErrno(errno, Operation::Create);
  // Already there (the probe missed it, or it appeared since): appending
  // keeps what it holds, where emptying it would lose it. O_CREAT still
  // creates the file a dangling link points to.
  return openExisting(path, O_RDWR | O_CREAT);
}

int AppendFile::openForAppend(const FileSystem& fs, std::string_view name) {
  if (state_->fd >= 0) close();
  state_->reset();
  std::string path;
  if (const int error = resolveFileName(fs, name, true, path); error != kOk) return error;
  return openExisting(path, O_RDWR);
}

int AppendFile::writeLine(std::string_view line) {
  State& s = *state_;
  if (s.fd < 0) return kAccessDenied;
  if (s.failure != kOk) return s.failure;
  s.scratch.assign(line);
  s.scratch.append("\r\n");
  if (!s.diskFile) {
    s.failure = writeAll(s.fd, s.scratch.data(), s.scratch.size(), -1);
    return s.failure;
  }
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
  const int error = writeAll(s.fd, s.scratch.data(), s.scratch.size(), s.writeAt);
  if (error != kOk) {
    s.takeBack();
    s.failure = error;
    return error;
  }
  s.writeAt += static_cast<off_t>(s.scratch.size());
  return kOk;
}

int AppendFile::close() {
  State& s = *state_;
  if (s.fd < 0) return kOk;
  int result = kOk;
  // Some file systems (network ones, delayed allocation) report a full disk
  // only here; the lines are taken back then as for a failed write.
  if (s.diskFile && s.failure == kOk && s.writeAt != s.cut) {
    if (const int failed = syncFile(s.fd); failed != 0) {
      result = fromErrno(failed, Operation::Close);
      s.takeBack();
    }
  }
  if (::close(s.fd) != 0 && result == kOk && errno != EINTR) result = fromErrno(errno, Operation::Close);
  s.reset();
  return result;
}

// ---------------------------------------------------------------------------
// ReplaceFile

struct ReplaceFile::State {
  int fd = -1;
  std::string target;     // the file to replace (links followed)
  std::string temporary;  // the new contents, beside it under a hidden name
  std::string pending;
  int failure = kOk;

  void discard() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!temporary.empty()) ::unlink(temporary.c_str());
    temporary.clear();
    target.clear();
    pending.clear();
    failure = kOk;
  }

  int flush() {
    if (pending.empty()) return kOk;
    const int error = writeAll(fd, pending.data(), pending.size(), -1);
    pending.clear();
    return error;
  }
};

ReplaceFile::ReplaceFile() : state_(new State) {}

ReplaceFile::~ReplaceFile() {
  state_->discard();
  delete state_;
}

namespace {

constexpr std::size_t kReplaceBuffer = 64 * 1024;

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows symbolic links from `path` to the file they finally name, so that
// the new file replaces that file and the link stays a link.
int followLinks(std::string& path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? kOk : fromErrno(errno, Operation::Create);
    if (!S_ISLNK(info.st_mode)) return kOk;
    std::array<char, PATH_MAX> buffer{};
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size() - 1);
    if (length < 0) return fromErrno(errno, Operation::Create);
    std::string next(buffer.data(), static_cast<std::size_t>(length));
    if (next.empty()) return kPathNotFound;
    path = next.front() == '/' ? next : directoryOf(path) + "/" + next;
  }
  return kPathNotFound;
}

int checkReplaceable(const std::string& path, bool& exists, struct stat& info) {
  exists = false;
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return kOk;
    return fromErrno(errno, Operation::Create);
  }
  exists = true;
  // A directory, a device or a FIFO is no settings file to put a file in
  // place of; a file nobody may write is read-only, even for root.
  if (!S_ISREG(info.st_mode) || isReadOnly(info)) return kAccessDenied;
  // The rename needs only a writable directory; a user who may not write
  // the old file itself is refused all the same, as an open would be.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return fromErrno(errno, Operation::Create);
  return kOk;
}

}  // namespace

int ReplaceFile::create(const FileSystem& fs, std::string_view name) {
  State& s = *state_;
  s.discard();
  std::string path;
  if (const int error = fs.resolveForCreate(name, path); error != kOk) return error;
  if (const int error = followLinks(path); error != kOk) return error;
  bool exists = false;
  struct stat info {};
  if (const int error = checkReplaceable(path, exists, info); error != kOk) return error;

  const std::string dir = directoryOf(path);
  const std::string base = path.substr(path.rfind('/') + 1);
  // A leading dot hides the new file from every search while it is written,
  // and from later ones should a kill leave it behind.
  const std::string prefix = dir + "/." + base.substr(0, std::min<std::size_t>(base.size(), 200)) + ".new-";
  std::random_device seed;
  std::mt19937_64 generator(static_cast<std::uint64_t>(seed()) ^ static_cast<std::uint64_t>(::getpid()));
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = prefix;
    for (int i = 0; i < 8; ++i) candidate.push_back(kLetters[generator() % (sizeof kLetters - 1)]);
    const int fd = openHostFile(candidate, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      s.fd = fd;
      s.temporary = candidate;
      s.target = path;
      return kOk;
    }
    if (errno != EEXIST) return fromErrno(errno, Operation::Create);
  }
  return kAccessDenied;
}

int ReplaceFile::writeLine(std::string_view line) {
  State& s = *state_;
  if (s.fd < 0) return kAccessDenied;
  if (s.failure != kOk) return s.failure;
  s.pending.append(line);
  s.pending.append("\r\n");
  if (s.pending.size() >= kReplaceBuffer) s.failure = s.flush();
  return s.failure;
}

int ReplaceFile::close() {
  State& s = *state_;
  if (s.fd < 0) return kOk;
  int error = s.failure != kOk ? s.failure : s.flush();
  if (error == kOk) {
    // The old file is looked at again: it may have become read-only or a
    // directory while the lines were written.
    bool exists = false;
    struct stat old {};
    error = checkReplaceable(s.target, exists, old);
    if (error == kOk && exists) {
      // Owner first: a change of owner clears set-id bits that fchmod restores.
      if (::fchown(s.fd, old.st_uid, old.st_gid) != 0) {
        // Only root may give a file away; the bits still come across.
      }
      if (::fchmod(s.fd, old.st_mode & 07777) != 0) error = fromErrno(errno, Operation::Close);
    }
  }
  if (error == kOk) {
    if (const int failed = syncFile(s.fd); failed != 0) error = fromErrno(failed, Operation::Close);
  }
  if (error == kOk) {
    const int fd = s.fd;
    s.fd = -1;
    if (::close(fd) != 0 && errno != EINTR) error = fromErrno(errno, Operation::Close);
  }
  if (error == kOk && ::rename(s.temporary.c_str(), s.target.c_str()) != 0)
    error = fromErrno(errno, Operation::Close);
  if (error != kOk) {
    s.discard();
    return error;
  }
  s.temporary.clear();
  // The rename itself is made durable by syncing the directory that holds it;
  // where that cannot be done the new file is in place all the same.
  const int dirFd = openHostFile(directoryOf(s.target), O_RDONLY | O_DIRECTORY);
  if (dirFd >= 0) {
    syncFile(dirFd);
    ::close(dirFd);
  }
  s.discard();
  return kOk;
}

}  // namespace zev::dos
