// DOS names resolved on a case-sensitive Unix file system.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/dos_files.hpp"
#include "platform/dos_wildcard.hpp"
#include "platform/unix/host_files.hpp"

namespace zev::dos {

FileSystem::FileSystem(std::string currentDirectory, Environment environment)
    : state_(std::make_unique<State>(State{std::move(currentDirectory), std::move(environment), {}})) {
  if (state_->currentDirectory.empty()) state_->currentDirectory.assign(1, '.');
}

FileSystem::~FileSystem() = default;
FileSystem::FileSystem(const FileSystem& other) : state_(std::make_unique<State>(*other.state_)) {}
FileSystem& FileSystem::operator=(const FileSystem& other) {
  if (this != &other) state_ = std::make_unique<State>(*other.state_);
  return *this;
}
FileSystem::FileSystem(FileSystem&& other) noexcept = default;
FileSystem& FileSystem::operator=(FileSystem&& other) noexcept = default;

void FileSystem::setCheckpoint(std::function<void()> checkpoint) { state_->checkpoint = std::move(checkpoint); }

namespace {

constexpr std::size_t kHostNameLimit = NAME_MAX;
constexpr std::size_t kHostPathLimit = PATH_MAX - 1;

// A name taken apart: the host directory it starts from and its components.
struct HostName {
  std::string base;  // ends with '/'
  DosName parts;
};

// Sets `base` to the host directory the name starts from: the drive's
// directory, the root, or the current directory.
DosError locateStart(const FileSystem::State& fs, const DosName& parts, std::string& base) {
  if (parts.drive != 0) {
    std::optional<std::string> value;
    if (fs.environment) value = fs.environment(std::string("ZEV_DRIVE_") + parts.drive);
    // An empty variable names no directory, so no drive either.
    if (!value || value->empty()) return DosError::kInvalidDrive;
    if (value->find('\0') != std::string::npos) return DosError::kInvalidDrive;
    base = value->front() == '/' ? *value : fs.currentDirectory + "/" + *value;
  } else if (parts.rooted) {
    base.assign(1, '/');
  } else {
    base = fs.currentDirectory;
  }
  if (base.empty() || base.back() != '/') base.push_back('/');
  return DosError::kOk;
}

DosError splitName(const FileSystem::State& fs, std::string_view name, HostName& split) {
  if (name.size() > kHostPathLimit) return DosError::kPathNotFound;
  if (const DosError error = parseDosName(name, split.parts); error != DosError::kOk) return error;
  if (const DosError error = locateStart(fs, split.parts, split.base); error != DosError::kOk) return error;
  for (const std::string_view component : split.parts.components)
    if (component.size() > kHostNameLimit) return DosError::kPathNotFound;
  return DosError::kOk;
}

int errnoOr(int fallback) { return errno != 0 ? errno : fallback; }

// An open directory, closed however the scan ends (the checkpoint may throw).
class DirectoryStream {
 public:
  explicit DirectoryStream(const std::string& dir) : stream_(::opendir(dir.c_str())) {}
  ~DirectoryStream() {
    if (stream_ != nullptr) ::closedir(stream_);
  }
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;

  bool isOpen() const { return stream_ != nullptr; }
  int fd() const { return ::dirfd(stream_); }
  const dirent* next() { return ::readdir(stream_); }

 private:
  DIR* stream_;
};

// Finds `component` among the entries of `dir`: the exact spelling first
// (one lstat, the usual case), otherwise the case-insensitive choice.
// Returns 0 or an errno value; ENOENT when nothing matches.
int findEntry(const FileSystem::State& fs, const std::string& dir, std::string_view component,
              std::string& found) {
  std::string path = dir;
  path.append(component);
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    found.assign(component);
    return 0;
  }
  if (errno != ENOENT) return errno;
  DirectoryStream stream(dir);
  if (!stream.isOpen()) return errnoOr(ENOENT);
  CaseInsensitiveChoice choice(component);
  while (const dirent* entry = stream.next()) {
    fs.check();
    choice.offer(entry->d_name);
  }
  if (!choice.found()) return ENOENT;
  found = choice.name();
  return 0;
}

// Walks the directory components (all but the last) from `split.base`;
// `dir` ends up as the host directory that holds the last component.
DosError resolveDirectories(const FileSystem::State& fs, const HostName& split, std::string& dir) {
  dir = split.base;
  const std::vector<std::string_view>& components = split.parts.components;
  std::string found;
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    const int error = findEntry(fs, dir, components[i], found);
    if (error == ENOENT || error == ENOTDIR) return DosError::kPathNotFound;
    if (error != 0) return fromErrno(error, Operation::Open);
    dir.append(found);
    dir.push_back('/');
  }
  if (dir.size() > kHostPathLimit) return DosError::kPathNotFound;
  return DosError::kOk;
}

bool isOrdinaryEntry(int dirFd, const dirent& entry) {
  if (entry.d_type == DT_REG) return true;
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
  struct stat info {};
  return ::fstatat(dirFd, entry.d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

namespace host {

DosError resolveFileName(const FileSystem::State& fs, std::string_view name, bool mustExist,
                         std::string& hostPath) {
  HostName split;
  if (const DosError error = splitName(fs, name, split); error != DosError::kOk) return error;
  const DosName& parts = split.parts;
  if (parts.components.empty() || parts.endsWithSeparator || !isFileComponent(parts.components.back()))
    return DosError::kPathNotFound;
  std::string dir;
  if (const DosError error = resolveDirectories(fs, split, dir); error != DosError::kOk) return error;
  std::string found;
  const std::string_view last = parts.components.back();
  const int error = findEntry(fs, dir, last, found);
  if (error == ENOENT) {
    if (mustExist) return DosError::kFileNotFound;
    found.assign(last);
  } else if (error == ENOTDIR) {
    return DosError::kPathNotFound;
  } else if (error != 0) {
    return fromErrno(error, Operation::Open);
  }
  hostPath = dir + found;
  if (hostPath.size() > kHostPathLimit) return DosError::kPathNotFound;
  return DosError::kOk;
}

}  // namespace host

bool FileSystem::findFile(std::string_view name) const {
  HostName split;
  if (splitName(*state_, searchedPart(name), split) != DosError::kOk) return false;
  const DosName& parts = split.parts;
  if (parts.components.empty() || parts.endsWithSeparator) return false;
  std::string dir;
  if (resolveDirectories(*state_, split, dir) != DosError::kOk) return false;
  const std::string_view pattern = parts.components.back();
  const bool wildcard = hasWildcard(pattern);
  if (!wildcard) {
    if (isHiddenName(pattern)) return false;
    std::string exact = dir;
    exact.append(pattern);
    struct stat info {};
    if (::stat(exact.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return true;
  }
  DirectoryStream stream(dir);
  if (!stream.isOpen()) return false;
  const int dirFd = stream.fd();
  bool found = false;
  while (const dirent* entry = stream.next()) {
    state_->check();
    const std::string_view entryName(entry->d_name);
    if (isHiddenName(entryName)) continue;
    const bool matches = wildcard ? matchesWildcard(pattern, entryName)
                                  : (equalsIgnoringCase(pattern, entryName) && pattern != entryName);
    if (matches && isOrdinaryEntry(dirFd, *entry)) {
      found = true;
      break;
    }
  }
  return found;
}

DosError FileSystem::resolveExisting(std::string_view name, std::string& hostPath) const {
  HostName split;
  if (const DosError error = splitName(*state_, name, split); error != DosError::kOk) return error;
  const DosName& parts = split.parts;
  if (parts.components.empty()) {
    hostPath = split.base;
    return DosError::kOk;
  }
  std::string dir;
  if (const DosError error = resolveDirectories(*state_, split, dir); error != DosError::kOk) return error;
  std::string found;
  const int error = findEntry(*state_, dir, parts.components.back(), found);
  if (error == ENOENT) return parts.endsWithSeparator ? DosError::kPathNotFound : DosError::kFileNotFound;
  if (error == ENOTDIR) return DosError::kPathNotFound;
  if (error != 0) return fromErrno(error, Operation::Open);
  hostPath = dir + found;
  if (hostPath.size() > kHostPathLimit) return DosError::kPathNotFound;
  return DosError::kOk;
}

DosError FileSystem::resolveForCreate(std::string_view name, std::string& hostPath) const {
  return host::resolveFileName(*state_, name, false, hostPath);
}

}  // namespace zev::dos
