// DOS names resolved and searched for on a case-sensitive Unix file system.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

FileSystem::~FileSystem() = default;
FileSystem::FileSystem(const FileSystem& other) : state_(std::make_unique<State>(*other.state_)) {}
FileSystem& FileSystem::operator=(const FileSystem& other) {
  if (this != &other) state_ = std::make_unique<State>(*other.state_);
  return *this;
}
FileSystem::FileSystem(FileSystem&& other) noexcept = default;
FileSystem& FileSystem::operator=(FileSystem&& other) noexcept = default;

void FileSystem::setCheckpoint(std::function<void()> checkpoint) { state_->checkpoint = std::move(checkpoint); }
const std::function<void()>& FileSystem::checkpoint() const { return state_->checkpoint; }
void FileSystem::setFaultsForTests(std::function<DosError(FileCall)> fault) { state_->fault = std::move(fault); }
void FileSystem::setTemporaryLettersForTests(std::function<std::string(std::size_t count)> letters) {
  state_->temporaryLetters = std::move(letters);
}

FoundFile::FoundFile() : state_(std::make_unique<State>()) {}
FoundFile::~FoundFile() = default;
FoundFile::FoundFile(FoundFile&& other) noexcept = default;
FoundFile& FoundFile::operator=(FoundFile&& other) noexcept = default;
bool FoundFile::found() const { return state_ && state_->found; }

DosError FoundFile::State::openPath(const FoundFile::State* searched, bool mustExist, std::string& hostPath) {
  if (searched == nullptr || searched->fs == nullptr) return DosError::kFileNotFound;
  return searched->pathFor(mustExist, hostPath);
}

DosError FoundFile::State::pathFor(bool mustExist, std::string& hostPath) const {
  if (name.size() > kSearchNameLimit) return host::resolveFileName(*fs, name, mustExist, hostPath);
  if (unusable != DosError::kOk) return unusable;
  DosName parts;
  if (parseDosName(name, parts) != DosError::kOk || parts.components.empty() ||
      !isFileComponent(parts.components.back()))
    return DosError::kPathNotFound;
  if (mustExist && !found) return DosError::kFileNotFound;
  hostPath = path();
  if (hostPath.size() > PATH_MAX - 1) return DosError::kPathNotFound;
  return DosError::kOk;
}

namespace {

constexpr std::size_t kHostNameLimit = NAME_MAX;
constexpr std::size_t kHostPathLimit = PATH_MAX - 1;

// A name taken apart: the host directory it starts from and its components.
struct HostName {
  std::string base;  // ends with '/'
  DosName parts;
};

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

// One name being searched for in a folder.
struct Pending {
  std::string_view pattern;  // the last component, DOS bytes
  bool wildcard = false;
  FoundFile::State* out = nullptr;
  CaseInsensitiveChoice ordinary{{}};  // among the ordinary files that match
  CaseInsensitiveChoice any{{}};       // among every entry that matches
  bool done = false;
};

// Prepares the search for `name`: resolves its folder and settles it at
// once where one look at the exact spelling is enough. Returns true when a
// pass over the folder is still needed.
bool startSearch(const FileSystem::State& fs, std::string_view name, FoundFile::State& out, Pending& pending) {
  out = FoundFile::State{};
  out.fs = &fs;
  out.name.assign(name);
  HostName split;
  if (const DosError error = splitName(fs, searchedPart(name), split); error != DosError::kOk) {
    out.unusable = error;
    return false;
  }
  const DosName& parts = split.parts;
  if (parts.components.empty() || parts.endsWithSeparator) {
    out.unusable = DosError::kPathNotFound;
    return false;
  }
  if (const DosError error = resolveDirectories(fs, split, out.dir); error != DosError::kOk) {
    out.unusable = error;
    return false;
  }
  pending.pattern = parts.components.back();
  pending.wildcard = hasWildcard(pending.pattern);
  pending.out = &out;
  pending.ordinary = CaseInsensitiveChoice(pending.pattern);
  pending.any = CaseInsensitiveChoice(pending.pattern);
  if (pending.wildcard) return true;
  if (isHiddenName(pending.pattern) || !fs.names.toHost(pending.pattern, out.entry)) {
    // A name DOS cannot hold, or one the host cannot spell: nothing can
    // match it, and it cannot be created either.
    out.unusable = DosError::kPathNotFound;
    return false;
  }
  const std::string exact = out.dir + out.entry;
  struct stat info {};
  if (::stat(exact.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    out.found = true;
    return false;
  }
  // An entry under the exact spelling that is no ordinary file (a FIFO, a
  // directory, a dangling link) is what a create would meet.
  if (::lstat(exact.c_str(), &info) == 0) pending.any.offer(pending.pattern, out.entry);
  return true;
}

void finishSearch(Pending& pending) {
  FoundFile::State& out = *pending.out;
  if (pending.wildcard) return;  // found or not, as the pass left it
  if (pending.ordinary.found()) {
    out.found = true;
    out.entry = pending.ordinary.hostName();
  } else if (pending.any.found()) {
    out.entry = pending.any.hostName();
  }
}

// Shows one entry of the folder to a search still going on; true when that
// settles it (a wildcard search stops at the first ordinary file it meets).
bool offerEntry(Pending& pending, int dirFd, std::string_view dosName, std::string_view hostName,
                const dirent& entry) {
  if (!pending.wildcard) {
    if (!equalsIgnoringCase(pending.pattern, dosName)) return false;
    pending.any.offer(dosName, hostName);
    if (!isHiddenName(dosName) && isOrdinaryEntry(dirFd, entry)) pending.ordinary.offer(dosName, hostName);
    return false;
  }
  if (isHiddenName(dosName) || !matchesWildcard(pending.pattern, dosName) || !isOrdinaryEntry(dirFd, entry))
    return false;
  pending.out->found = true;
  pending.out->entry.assign(hostName);
  return true;
}

// One pass over `dir` for every pending search in it.
void searchFolder(const FileSystem::State& fs, const std::string& dir, std::vector<Pending*>& searches) {
  DirectoryStream stream(dir);
  if (stream.isOpen()) {
    const int dirFd = stream.fd();
    std::size_t open = searches.size();
    forEachEntry(fs, stream, [&](std::string_view dosName, std::string_view hostName, const dirent& entry) {
      for (Pending* pending : searches) {
        if (pending->done || !offerEntry(*pending, dirFd, dosName, hostName, entry)) continue;
        pending->done = true;
        --open;
      }
      return open > 0;
    });
  }
  for (Pending* pending : searches) finishSearch(*pending);
}

}  // namespace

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

void FileSystem::findFiles(std::span<const std::string_view> names, std::span<FoundFile> found) const {
  std::vector<Pending> pending(names.size());
  std::vector<Pending*> waiting;
  for (std::size_t i = 0; i < names.size() && i < found.size(); ++i) {
    if (!found[i].state_) found[i].state_ = std::make_unique<FoundFile::State>();
    if (startSearch(*state_, names[i], *found[i].state_, pending[i])) waiting.push_back(&pending[i]);
  }
  passOncePerFolder(
      std::move(waiting), [](const Pending& p) -> const std::string& { return p.out->dir; },
      [&](const std::string& dir, std::vector<Pending*>& here) { searchFolder(*state_, dir, here); });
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
