// DOS names resolved and searched for on a case-sensitive Unix file system.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files.hpp"
#include "platform/dos_files_common.hpp"
#include "platform/dos_wildcard.hpp"
#include "platform/unix/host_files.hpp"

namespace zev::dos {

FileSystem::FileSystem(std::string currentDirectory, Environment environment)
    : state_(std::make_unique<State>()) {
  state_->currentDirectory = currentDirectory.empty() ? std::string(".") : std::move(currentDirectory);
  state_->names = host::HostNames::forEnvironment(environment);
  state_->environment = std::move(environment);
}



namespace {

constexpr std::size_t kHostNameLimit = NAME_MAX;
constexpr std::size_t kHostPathLimit = PATH_MAX - 1;

// Sets `base` to the host directory the name starts from: the drive's
// directory, the root, or the current directory. These are host paths
// already (the environment's and the caller's), so they are not converted.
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

// Calls `visit(dosName, hostName, entry)` for each entry that code page 437
// can spell, passing the checkpoint before each, until `visit` returns false.
template <typename Visit>
void forEachEntry(const FileSystem::State& fs, DirectoryStream& stream, Visit visit) {
  std::string converted;
  while (const dirent* entry = stream.next()) {
    fs.check();
    const std::string_view hostName(entry->d_name);
    if (host::HostNames::isAscii(hostName)) {
      if (!visit(hostName, hostName, *entry)) return;
    } else if (fs.names.toDos(hostName, converted)) {
      if (!visit(std::string_view(converted), hostName, *entry)) return;
    }
  }
}

// Finds the entry of `dir` that the DOS component stands for: the exact
// spelling first (one lstat, the usual case), otherwise the case-insensitive
// choice among all entries. `found` is the host name. Returns 0 or an errno
// value: ENOENT when nothing matches, EILSEQ when the host cannot spell the
// component at all.
int findEntry(const FileSystem::State& fs, const std::string& dir, std::string_view component,
              std::string& found) {
  std::string spelled;
  if (!fs.names.toHost(component, spelled)) return EILSEQ;
  std::string path = dir;
  path.append(spelled);
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    found = std::move(spelled);
    return 0;
  }
  if (errno != ENOENT) return errno;
  DirectoryStream stream(dir);
  if (!stream.isOpen()) return errnoOr(ENOENT);
  CaseInsensitiveChoice choice(component);
  forEachEntry(fs, stream, [&](std::string_view dosName, std::string_view hostName, const dirent&) {
    choice.offer(dosName, hostName);
    return true;
  });
  if (!choice.found()) return ENOENT;
  found = choice.hostName();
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
    if (error == ENOENT || error == ENOTDIR || error == EILSEQ) return DosError::kPathNotFound;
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

// The ordinary file of `dir` that the DOS component stands for, as a load
// finds it: the exact spelling where that is an ordinary file, otherwise
// the first ordinary file in byte order that matches without regard to
// case. `found` is its host name. Returns 0, ENOENT when no ordinary file
// matches, or the errno of a folder that cannot be read.
int findOrdinaryFile(const FileSystem::State& fs, const std::string& dir, std::string_view component,
                     std::string& found) {
  std::string spelled;
  if (isHiddenName(component) || !fs.names.toHost(component, spelled)) return ENOENT;
  struct stat info {};
  if (::stat((dir + spelled).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    found = std::move(spelled);
    return 0;
  }
  DirectoryStream stream(dir);
  if (!stream.isOpen()) return errnoOr(ENOENT);
  CaseInsensitiveChoice choice(component);
  const int dirFd = stream.fd();
  forEachEntry(fs, stream, [&](std::string_view dosName, std::string_view hostName, const dirent& entry) {
    if (equalsIgnoringCase(component, dosName) && isOrdinaryEntry(dirFd, entry)) choice.offer(dosName, hostName);
    return true;
  });
  if (!choice.found()) return ENOENT;
  found = choice.hostName();
  return 0;
}

// The calls the shared search (dos_files_search.hpp) stands on.

// Names differ by case here, so the pass picks the entry a create meets.
constexpr bool kFoldsCase = false;

std::string_view matchedName(std::string_view last) { return last; }

DosError spellEntry(const FileSystem::State& fs, std::string_view pattern, std::string& entry) {
  // A name DOS cannot hold, or one the host cannot spell: nothing can
  // match it, and it cannot be created either.
  if (isHiddenName(pattern) || !fs.names.toHost(pattern, entry)) return DosError::kPathNotFound;
  return DosError::kOk;
}

EntryKind lookUpExact(const std::string& dir, const std::string& entry) {
  const std::string exact = dir + entry;
  struct stat info {};
  if (::stat(exact.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return EntryKind::kOrdinary;
  return ::lstat(exact.c_str(), &info) == 0 ? EntryKind::kOther : EntryKind::kNone;
}

template <typename Visit>
void listFolder(const FileSystem::State& fs, const std::string& dir, Visit visit) {
  DirectoryStream stream(dir);
  if (!stream.isOpen()) return;
  const int dirFd = stream.fd();
  forEachEntry(fs, stream, [&](std::string_view dosName, std::string_view hostName, const dirent& entry) {
    std::optional<bool> ordinary;
    auto isOrdinary = [&] {
      if (!ordinary) ordinary = isOrdinaryEntry(dirFd, entry);
      return *ordinary;
    };
    return visit(dosName, hostName, isOrdinary);
  });
}

// Host names are the bytes that tell two entries of one DOS spelling apart.
std::string_view tieSpelling(std::string_view /*dosName*/, std::string_view hostName) { return hostName; }

}  // namespace

}  // namespace zev::dos

// The shared search, over the calls above.
#include "platform/dos_files_search.hpp"

namespace zev::dos {

namespace host {

DosError resolveForReplace(const FileSystem::State& fs, std::string_view name, std::string& dir, std::string& given,
                           std::string& existing) {
  HostName split;
  if (const DosError error = splitName(fs, name, split); error != DosError::kOk) return error;
  const DosName& parts = split.parts;
  if (parts.components.empty() || parts.endsWithSeparator || !isFileComponent(parts.components.back()))
    return DosError::kPathNotFound;
  if (const DosError error = resolveDirectories(fs, split, dir); error != DosError::kOk) return error;
  const std::string_view last = parts.components.back();
  if (!fs.names.toHost(last, given)) return DosError::kPathNotFound;
  if (dir.size() + given.size() > kHostPathLimit) return DosError::kPathNotFound;
  existing.clear();
  // Where no ordinary file has the name, the entry every open meets stands
  // for it, and a folder or FIFO there refuses the save as it refuses them.
  int error = findOrdinaryFile(fs, dir, last, existing);
  if (error == ENOENT) error = findEntry(fs, dir, last, existing);
  if (error == ENOENT) return DosError::kOk;
  if (error == ENOTDIR || error == EILSEQ) return DosError::kPathNotFound;
  if (error != 0) return fromErrno(error, Operation::Create);
  return DosError::kOk;
}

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
    if (!fs.names.toHost(last, found)) return DosError::kPathNotFound;
  } else if (error == ENOTDIR || error == EILSEQ) {
    return DosError::kPathNotFound;
  } else if (error != 0) {
    return fromErrno(error, Operation::Open);
  }
  hostPath = dir + found;
  if (hostPath.size() > kHostPathLimit) return DosError::kPathNotFound;
  return DosError::kOk;
}

}  // namespace host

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
  if (error == ENOTDIR || error == EILSEQ) return DosError::kPathNotFound;
  if (error != 0) return fromErrno(error, Operation::Open);
  hostPath = dir + found;
  if (hostPath.size() > kHostPathLimit) return DosError::kPathNotFound;
  return DosError::kOk;
}

DosError FileSystem::resolveForCreate(std::string_view name, std::string& hostPath) const {
  return host::resolveFileName(*state_, name, false, hostPath);
}

}  // namespace zev::dos
