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

// The calls the shared search (dos_files_search.hpp) stands on.

// The system's own lookup matches names without regard to case, so it
// meets on its own the entry a create meets.
constexpr bool kFoldsCase = true;

std::string_view matchedName(std::string_view last) { return trimmedComponent(last); }

DosError spellEntry(const FileSystem::State& /*fs*/, std::string_view pattern, std::wstring& entry) {
  const std::optional<std::wstring> wide = host::wideFromDos(pattern);
  if (!isFileComponent(pattern) || !wide || holdsReservedCharacter(*wide)) return DosError::kPathNotFound;
  if (host::isDeviceName(*wide)) return DosError::kAccessDenied;
  entry = *wide;
  return DosError::kOk;
}

EntryKind lookUpExact(const std::wstring& dir, std::wstring& entry) {
  WIN32_FIND_DATAW data{};
  const FindHandle exact(dir + entry, data);
  // Only the short alias matched, or a long name code page 437 cannot
  // spell: no DOS name of the entry.
  if (!exact.isOpen() || !host::sameNameToTheSystem(data.cFileName, entry) || !host::dosFromWide(data.cFileName))
    return EntryKind::kNone;
  // The entry a create meets, whatever it is.
  entry = data.cFileName;
  return isOrdinaryEntry(dir, data) ? EntryKind::kOrdinary : EntryKind::kOther;
}

template <typename Visit>
void listFolder(const FileSystem::State& fs, const std::wstring& dir, Visit visit) {
  WIN32_FIND_DATAW data{};
  FindHandle scan(dir + L"*", data);
  if (!scan.isOpen()) return;
  do {
    fs.check();
    if (isDotEntry(data.cFileName)) continue;
    const std::optional<std::string> name = host::dosFromWide(data.cFileName);
    if (!name) continue;
    std::optional<bool> ordinary;
    auto isOrdinary = [&] {
      if (!ordinary) ordinary = isOrdinaryEntry(dir, data);
      return *ordinary;
    };
    if (!visit(std::string_view(*name), std::wstring_view(data.cFileName), isOrdinary)) return;
  } while (scan.next(data));
}

// Two long names of one folder never share a code page 437 spelling, which
// then tells them apart.
std::string_view tieSpelling(std::string_view dosName, std::wstring_view /*hostName*/) { return dosName; }

}  // namespace

}  // namespace zev::dos

// The shared search, over the calls above.
#include "platform/dos_files_search.hpp"

namespace zev::dos {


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
