// DOS names resolved on a Windows file system: real drive letters, each
// component matched on the long names of its folder, never on the short 8.3
// aliases the system's own search also answers to.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_files.hpp"
#include "platform/dos_files_common.hpp"
#include "platform/dos_wildcard.hpp"
#include "platform/win32/host_files.hpp"

namespace zev::dos {

namespace {

// Without the "\\?\" prefix a path is refused beyond MAX_PATH; the prefix is
// not used, so that Windows treats trailing dots and spaces as DOS did.
constexpr std::size_t kHostPathLimit = MAX_PATH - 1;

std::wstring absolutePath(const std::wstring& path) {
  const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return path;
  full.resize(length);
  return full;
}

bool isWideSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

void withSeparator(std::wstring& path) {
  if (path.empty() || !isWideSeparator(path.back())) path.push_back(L'\\');
}

// The root of an absolute path: "C:\" or "\\server\share\".
std::wstring rootOf(const std::wstring& path) {
  if (path.size() >= 2 && path[1] == L':') return path.substr(0, 2) + L"\\";
  if (path.size() >= 2 && isWideSeparator(path[0]) && isWideSeparator(path[1])) {
    std::size_t separators = 0;
    for (std::size_t i = 2; i < path.size(); ++i) {
      if (isWideSeparator(path[i]) && ++separators == 2) return path.substr(0, i + 1);
    }
    return path + L"\\";
  }
  return path.substr(0, std::min<std::size_t>(path.size(), 3));
}

// A DOS name taken apart: the host folder it starts from and its parts.
struct HostName {
  std::wstring base;  // ends with a separator
  DosName parts;
};

DosError locateStart(const FileSystem::State& fs, const DosName& parts, std::wstring& base) {
  if (parts.drive != 0) {
    const wchar_t letter = static_cast<wchar_t>(parts.drive);
    const wchar_t root[] = {letter, L':', L'\\', L'\0'};
    if (::GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) return DosError::kInvalidDrive;
    if (parts.rooted) {
      base = root;
    } else if (fs.currentDirectory.size() >= 2 && fs.currentDirectory[1] == L':' &&
               foldCase(static_cast<char>(fs.currentDirectory[0])) == parts.drive) {
      // "C:NAME" is NAME in drive C's current folder, which for the drive of
      // the current folder is that folder.
      base = fs.currentDirectory;
    } else {
      const wchar_t drive[] = {letter, L':', L'\0'};
      base = absolutePath(drive);
    }
  } else if (parts.rooted) {
    base = rootOf(fs.currentDirectory);
  } else {
    base = fs.currentDirectory;
  }
  withSeparator(base);
  return DosError::kOk;
}

DosError splitName(const FileSystem::State& fs, std::string_view name, HostName& split) {
  if (name.size() > kHostPathLimit) return DosError::kPathNotFound;
  if (const DosError error = parseDosName(name, split.parts); error != DosError::kOk) return error;
  return locateStart(fs, split.parts, split.base);
}

// Windows drops trailing dots and spaces from a name, as DOS dropped them
// from its 8.3 fields: "NIGHT.BAT." is NIGHT.BAT. "." and ".." stay steps.
std::string_view trimmedComponent(std::string_view component) {
  if (component == "." || component == "..") return component;
  while (!component.empty() && (component.back() == '.' || component.back() == ' ')) component.remove_suffix(1);
  return component;
}

// Characters no Windows name holds, and those its own search would take as
// wildcards; a component with one of them names no entry.
bool holdsReservedCharacter(std::wstring_view component) {
  return component.find_first_of(L"<>:\"|*?") != std::wstring_view::npos;
}

class FindHandle {
 public:
  FindHandle(const std::wstring& pattern, WIN32_FIND_DATAW& data)
      : handle_(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH)) {}
  ~FindHandle() {
    if (isOpen()) ::FindClose(handle_);
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;

  bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool next(WIN32_FIND_DATAW& data) { return ::FindNextFileW(handle_, &data) != 0; }

 private:
  HANDLE handle_;
};

bool isDotEntry(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

struct Entry {
  std::wstring name;  // the long name, as the folder holds it
  DWORD attributes = 0;
};

// Finds `component` (trimmed, code page 437) among the entries of `dir`:
// first through the system's own lookup, taken when it answers with a long
// name that is the same name to the file system (which folds accented
// letters too); otherwise by reading the folder with the case-insensitive
// choice. Returns 0 or a Windows error code;
// ERROR_FILE_NOT_FOUND when nothing matches.
DWORD findEntry(const FileSystem::State& fs, const std::wstring& dir, std::string_view component,
                Entry& found) {
  const std::optional<std::wstring> wide = host::wideFromDos(component);
  if (!wide || wide->empty()) return ERROR_INVALID_NAME;
  if (holdsReservedCharacter(*wide)) return ERROR_FILE_NOT_FOUND;
  WIN32_FIND_DATAW data{};
  {
    FindHandle exact(dir + *wide, data);
    if (exact.isOpen()) {
      if (host::sameNameToTheSystem(data.cFileName, *wide)) {
        found = Entry{data.cFileName, data.dwFileAttributes};
        return 0;
      }
      // Only the short alias matched: that is no DOS name of the entry.
    } else {
      const DWORD code = ::GetLastError();
      if (code != ERROR_FILE_NOT_FOUND && code != ERROR_NO_MORE_FILES) return code;
    }
  }
  // A folder that tells case apart (one can, on NTFS) has to be read.
  FindHandle scan(dir + L"*", data);
  if (!scan.isOpen()) {
    const DWORD code = ::GetLastError();
    return code == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : code;
  }
  CaseInsensitiveChoice choice(component);
  Entry chosen;
  do {
    fs.check();
    if (isDotEntry(data.cFileName)) continue;
    const std::optional<std::string> name = host::dosFromWide(data.cFileName);
    if (!name) continue;
    const bool exact = choice.offer(*name);
    // Names in one folder differ, so the choice holds this entry's name only
    // when it chose this entry.
    if (choice.found() && choice.name() == *name) chosen = Entry{data.cFileName, data.dwFileAttributes};
    if (exact) break;
  } while (scan.next(data));
  if (!choice.found()) return ERROR_FILE_NOT_FOUND;
  found = std::move(chosen);
  return 0;
}

// Walks the folder components (all but the last) from `split.base`; `dir`
// ends up as the host folder that holds the last component.
DosError resolveDirectories(const FileSystem::State& fs, const HostName& split, std::wstring& dir) {
  dir = split.base;
  const std::vector<std::string_view>& components = split.parts.components;
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    const std::string_view component = trimmedComponent(components[i]);
    if (component == ".") continue;
    if (component == "..") {
      // A parent step never climbs above the root.
      const std::wstring root = rootOf(dir);
      if (dir.size() > root.size()) {
        dir.pop_back();
        dir.erase(dir.find_last_of(L"\\/") + 1);
      }
      continue;
    }
    Entry entry;
    const DWORD error = findEntry(fs, dir, component, entry);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY)
      return DosError::kPathNotFound;
    if (error != 0) return fromWin32(error, Operation::Open);
    if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || host::isDeviceName(entry.name))
      return DosError::kPathNotFound;
    dir.append(entry.name);
    dir.push_back(L'\\');
    if (dir.size() > kHostPathLimit) return DosError::kPathNotFound;
  }
  return DosError::kOk;
}

// A reparse point (a symbolic link, a cloud placeholder) counts by what it
// leads to: a file that exists, not a folder.
bool leadsToFile(const std::wstring& path) {
  host::Handle handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.isOpen()) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  return host::checkDiskFile(handle.get(), info) == DosError::kOk;
}

bool isOrdinaryEntry(const std::wstring& dir, const WIN32_FIND_DATAW& data) {
  if (!host::hasOrdinaryAttributes(data.dwFileAttributes)) return false;
  // An entry Windows would open as a device, or whose name it would change,
  // is never taken for a file.
  const std::wstring_view name(data.cFileName);
  if (host::isDeviceName(name) || name.back() == L'.' || name.back() == L' ') return false;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return leadsToFile(dir + data.cFileName);
  return true;
}

}  // namespace

FileSystem::FileSystem(std::string currentDirectory, Environment environment)
    : state_(std::make_unique<State>()) {
  if (currentDirectory.empty()) currentDirectory.assign(1, '.');
  std::wstring full = absolutePath(host::wideFromUtf8(currentDirectory));
  if (full.size() > rootOf(full).size() && isWideSeparator(full.back())) full.pop_back();
  state_->currentDirectory = std::move(full);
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

namespace host {

DosError resolveFileName(const FileSystem::State& fs, std::string_view name, bool mustExist,
                         std::wstring& hostPath) {
  HostName split;
  if (const DosError error = splitName(fs, name, split); error != DosError::kOk) return error;
  const DosName& parts = split.parts;
  if (parts.components.empty() || parts.endsWithSeparator || !isFileComponent(parts.components.back()))
    return DosError::kPathNotFound;
  const std::string_view last = trimmedComponent(parts.components.back());
  if (!isFileComponent(last)) return DosError::kPathNotFound;
  const std::optional<std::wstring> wide = wideFromDos(last);
  if (!wide || holdsReservedCharacter(*wide)) return DosError::kPathNotFound;
  std::wstring dir;
  if (const DosError error = resolveDirectories(fs, split, dir); error != DosError::kOk) return error;
  // Refused before any lookup: a device is never opened, and such a name is
  // never a file that could be created either.
  if (isDeviceName(*wide)) return DosError::kAccessDenied;
  Entry entry;
  const DWORD error = findEntry(fs, dir, last, entry);
  if (error == ERROR_FILE_NOT_FOUND) {
    if (mustExist) return DosError::kFileNotFound;
    entry.name = *wide;
  } else if (error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY) {
    return DosError::kPathNotFound;
  } else if (error != 0) {
    return fromWin32(error, Operation::Open);
  } else if (isDeviceName(entry.name)) {
    return DosError::kAccessDenied;
  }
  hostPath = dir + entry.name;
  if (hostPath.size() > kHostPathLimit) return DosError::kPathNotFound;
  return DosError::kOk;
}

}  // namespace host

namespace {

// One name being searched for in a folder that has to be read.
struct Pending {
  std::string_view pattern;  // the last component, DOS bytes (a view into the name searched for)
  bool wildcard = false;
  FoundFile::State* out = nullptr;
  CaseInsensitiveChoice ordinary{{}};  // among the ordinary files that match
  std::wstring ordinaryEntry;
  bool done = false;
};

// Starts the search for `name`, leaving in `out` what an open after it needs:
// the ordinary file it found, or the entry a create would meet. Settles it
// at once where the system's own lookup of the exact name is enough; returns
// true when the folder `out.dir` still has to be read for it.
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
  pending.wildcard = hasWildcard(parts.components.back());
  pending.pattern = pending.wildcard ? parts.components.back() : trimmedComponent(parts.components.back());
  pending.out = &out;
  pending.ordinary = CaseInsensitiveChoice(pending.pattern);
  if (pending.wildcard) return !isHiddenName(pending.pattern);
  const std::optional<std::wstring> wide = host::wideFromDos(pending.pattern);
  if (!isFileComponent(pending.pattern) || !wide || holdsReservedCharacter(*wide)) {
    out.unusable = DosError::kPathNotFound;
    return false;
  }
  if (host::isDeviceName(*wide)) {
    out.unusable = DosError::kAccessDenied;
    return false;
  }
  out.entry = *wide;
  WIN32_FIND_DATAW data{};
  FindHandle exact(out.dir + *wide, data);
  if (exact.isOpen() && host::sameNameToTheSystem(data.cFileName, *wide) && host::dosFromWide(data.cFileName)) {
    // The entry a create meets, whatever it is.
    out.entry = data.cFileName;
    if (isOrdinaryEntry(out.dir, data)) {
      out.found = true;
      return false;
    }
  }
  return true;
}

// Shows one entry of the folder, under its code page 437 name, to a search
// still going on; `isOrdinary` looks at the entry once, and only where it
// matches. True when that settles the search: a wildcard search stops at
// the first ordinary file it meets, a plain one at the exact spelling.
template <typename IsOrdinary>
bool offerEntry(Pending& pending, const std::string& entryName, const WIN32_FIND_DATAW& data,
                IsOrdinary isOrdinary) {
  if (pending.wildcard) {
    if (!matchesWildcard(pending.pattern, entryName) || !isOrdinary()) return false;
    pending.out->found = true;
    pending.out->entry = data.cFileName;
    return true;
  }
  if (!equalsIgnoringCase(pending.pattern, entryName) || !isOrdinary()) return false;
  const bool exact = pending.ordinary.offer(entryName);
  // Names in one folder differ, so the choice holds this entry's name only
  // when it chose this entry.
  if (pending.ordinary.name() == entryName) pending.ordinaryEntry = data.cFileName;
  return exact;
}

// Shows one entry of `dir` to every search still going on; how many it
// settles.
std::size_t offerToAll(const std::wstring& dir, const WIN32_FIND_DATAW& data, const std::vector<Pending*>& searches) {
  if (isDotEntry(data.cFileName)) return 0;
  const std::optional<std::string> entryName = host::dosFromWide(data.cFileName);
  if (!entryName || isHiddenName(*entryName)) return 0;
  std::optional<bool> ordinary;
  const auto isOrdinary = [&] {
    if (!ordinary) ordinary = isOrdinaryEntry(dir, data);
    return *ordinary;
  };
  std::size_t settled = 0;
  for (Pending* pending : searches) {
    if (pending->done || !offerEntry(*pending, *entryName, data, isOrdinary)) continue;
    pending->done = true;
    ++settled;
  }
  return settled;
}

// One pass over `dir` for every pending search in it. The folder is read
// whole and its long names matched here: the system's own wildcard search
// would also match the short aliases ("*.BAT" finding NIGHTLY~1.BAT for a
// file NIGHTLY.BATCH).
void searchFolder(const FileSystem::State& fs, const std::wstring& dir, const std::vector<Pending*>& searches) {
  WIN32_FIND_DATAW data{};
  FindHandle scan(dir + L"*", data);
  std::size_t open = searches.size();
  if (scan.isOpen()) {
    do {
      fs.check();
      open -= offerToAll(dir, data, searches);
    } while (open > 0 && scan.next(data));
  }
  for (Pending* pending : searches) {
    if (pending->wildcard || !pending->ordinary.found()) continue;
    pending->out->found = true;
    pending->out->entry = std::move(pending->ordinaryEntry);
  }
}

}  // namespace

FoundFile::FoundFile() : state_(std::make_unique<State>()) {}
FoundFile::~FoundFile() = default;
FoundFile::FoundFile(FoundFile&& other) noexcept = default;
FoundFile& FoundFile::operator=(FoundFile&& other) noexcept = default;
bool FoundFile::found() const { return state_ && state_->found; }

DosError FoundFile::State::openPath(bool mustExist, std::wstring& hostPath) const {
  if (fs == nullptr) return DosError::kFileNotFound;  // never searched
  if (name.size() > kSearchNameLimit) return host::resolveFileName(*fs, name, mustExist, hostPath);
  if (unusable != DosError::kOk) return unusable;
  DosName parts;
  if (parseDosName(name, parts) != DosError::kOk || parts.components.empty() ||
      !isFileComponent(parts.components.back()))
    return DosError::kPathNotFound;
  if (mustExist && !found) return DosError::kFileNotFound;
  if (host::isDeviceName(entry)) return DosError::kAccessDenied;
  hostPath = dir + entry;
  if (hostPath.size() > kHostPathLimit) return DosError::kPathNotFound;
  return DosError::kOk;
}

void FileSystem::findFiles(std::span<const std::string_view> names, std::span<FoundFile> found) const {
  const std::size_t count = std::min(names.size(), found.size());
  std::vector<Pending> pending(count);
  std::vector<Pending*> waiting;
  for (std::size_t i = 0; i < count; ++i) {
    if (!found[i].state_) found[i].state_ = std::make_unique<FoundFile::State>();
    if (startSearch(*state_, names[i], *found[i].state_, pending[i])) waiting.push_back(&pending[i]);
  }
  passOncePerFolder(
      std::move(waiting), [](const Pending& p) -> const std::wstring& { return p.out->dir; },
      [&](const std::wstring& dir, std::vector<Pending*>& here) { searchFolder(*state_, dir, here); });
}

DosError FileSystem::resolveExisting(std::string_view name, std::string& hostPath) const {
  HostName split;
  if (const DosError error = splitName(*state_, name, split); error != DosError::kOk) return error;
  const DosName& parts = split.parts;
  if (parts.components.empty()) {
    hostPath = host::utf8FromWide(split.base);
    return DosError::kOk;
  }
  std::wstring dir;
  if (const DosError error = resolveDirectories(*state_, split, dir); error != DosError::kOk) return error;
  const std::string_view last = trimmedComponent(parts.components.back());
  if (last == "." || last == "..") {
    hostPath = host::utf8FromWide(absolutePath(dir + (last == "." ? L"." : L"..")));
    return DosError::kOk;
  }
  Entry entry;
  const DWORD error = findEntry(*state_, dir, last, entry);
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_INVALID_NAME)
    return parts.endsWithSeparator ? DosError::kPathNotFound : DosError::kFileNotFound;
  if (error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY) return DosError::kPathNotFound;
  if (error != 0) return fromWin32(error, Operation::Open);
  const std::wstring path = dir + entry.name;
  if (path.size() > kHostPathLimit) return DosError::kPathNotFound;
  hostPath = host::utf8FromWide(path);
  return DosError::kOk;
}

DosError FileSystem::resolveForCreate(std::string_view name, std::string& hostPath) const {
  std::wstring path;
  if (const DosError error = host::resolveFileName(*state_, name, false, path); error != DosError::kOk)
    return error;
  hostPath = host::utf8FromWide(path);
  return DosError::kOk;
}

}  // namespace zev::dos
