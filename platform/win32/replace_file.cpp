// Settings files rewritten whole beside the old file and moved into place.
#include <algorithm>
#include <random>

#include "platform/dos_files.hpp"
#include "platform/dos_files_common.hpp"
#include "platform/dos_text.hpp"
#include "platform/win32/host_files.hpp"
// After windows.h, which the host files' header brings in.
#include <aclapi.h>

namespace zev::dos {

struct ReplaceFile::State {
  // The new file beside the old one, or the old file itself in place; its
  // handle and the test faults its calls ask.
  host::HandleFile opened;
  host::Handle& file = opened.file;
  host::Faults& fault = opened.fault;
  // No file could be made beside the old one: the old file is open, and is
  // rewritten at the close from the lines gathered whole in `gathered`.
  bool inPlace = false;
  std::string gathered;
  std::wstring target;     // the file to replace (links followed)
  std::wstring temporary;  // the new contents, beside it, hidden
  std::wstring named;      // the old file's entry in its folder (a link stays one)
  std::wstring nameAsked;  // the last component of the name asked for
  std::uint64_t written = 0;
  bool rewroteInPlace = false;  // the last close went that way
  BufferedLineWriter lines{[this](const char* bytes, std::size_t size) {
    if (inPlace) {
      gathered.append(bytes, size);
      return DosError::kOk;
    }
    const DosError error = host::writeAt(file.get(), written, bytes, size, fault);
    written += size;
    return error;
  }};

  void discard() {
    file.reset();
    if (!temporary.empty()) ::DeleteFileW(temporary.c_str());
    temporary.clear();
    target.clear();
    named.clear();
    nameAsked.clear();
    inPlace = false;
    gathered.clear();
    written = 0;
    lines.reset();
  }
  // The calls the shared close (dos_files_replace.hpp) stands on.
  DosError takeOverOldFile();
  DosError moveIntoPlace();
  // Held open, the old file shares no writing with others.
  static DosError stillWritable() { return DosError::kOk; }
  void giveNameAsked() const;
  static void durableNames() {}  // every move writes through
};

namespace {

constexpr std::size_t kHostPathLimit = MAX_PATH - 1;

// What the old file is, when there is one.
struct OldFile {
  bool exists = false;
  DWORD attributes = 0;
  FILETIME created{};
};

// The final path of an open file, without the "\\?\" the system puts before it.
std::wstring finalPathOf(HANDLE handle) {
  std::wstring path(MAX_PATH + 8, L'\0');
  const DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= path.size()) return {};
  path.resize(length);
  if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + path.substr(8);
  if (path.compare(0, 4, L"\\\\?\\") == 0) return path.substr(4);
  return path;
}

// Looks at the file to be replaced: it must be an ordinary file that may be
// written, and no other program may hold it in a way that would stop the
// move (one that did not let others delete it). A symbolic link is followed
// to `path` of the file it names, so that the link stays a link.
DosError checkReplaceable(std::wstring& path, OldFile& old) {
  old = OldFile{};
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return DosError::kOk;
    return fromWin32(code, Operation::Create);
  }
  // A folder, a hidden or system file is no settings file to put a file in
  // place of; a read-only one is refused as DOS refused it.
  if (!host::hasOrdinaryAttributes(attributes) || (attributes & FILE_ATTRIBUTE_READONLY) != 0)
    return DosError::kAccessDenied;
  host::Handle handle(::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.isOpen()) return lastError(Operation::Create);
  BY_HANDLE_FILE_INFORMATION info{};
  if (const DosError error = host::checkDiskFile(handle.get(), info); error != DosError::kOk) return error;
  if (!host::hasOrdinaryAttributes(info.dwFileAttributes) || (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
    return DosError::kAccessDenied;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    std::wstring final = finalPathOf(handle.get());
    if (final.empty() || final.size() > kHostPathLimit) return DosError::kPathNotFound;
    path = std::move(final);
  }
  old.exists = true;
  old.attributes = info.dwFileAttributes;
  old.created = info.ftCreationTime;
  return DosError::kOk;
}

// A move over a file that another program has open fails as "access
// denied", even where that program lets others delete it; an open that
// shares nothing tells that case apart, so that it is reported as the
// sharing error it is.
bool heldOpenByAnother(const std::wstring& path) {
  host::Handle probe(
      ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return !probe.isOpen() && ::GetLastError() == ERROR_SHARING_VIOLATION;
}

// The attributes the new file takes over: the old file's own, less those
// that describe the old file's storage; the archive bit is set, as any
// write would have set it.
DWORD attributesFor(const OldFile& old) {
  if (!old.exists) return FILE_ATTRIBUTE_ARCHIVE;
  constexpr DWORD kKept = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  return (old.attributes & kKept) | FILE_ATTRIBUTE_ARCHIVE;
}

// The old file's access control list goes onto the new one, as the
// permission bits do on Unix; entries it inherited come again from the
// folder. Where the list cannot be read or set (a volume without them), the
// new file keeps the folder's, as any new file would.
void copyAccessControl(const std::wstring& from, HANDLE to) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(from.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
    return;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  const bool isProtected =
      ::GetSecurityDescriptorControl(descriptor, &control, &revision) != 0 && (control & SE_DACL_PROTECTED) != 0;
  if (dacl != nullptr) {
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION |
        (isProtected ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
    (void)::SetSecurityInfo(to, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
  }
  ::LocalFree(descriptor);
}

// The last component of `name` as Windows spells it, or empty.
std::wstring lastComponent(std::string_view name) {
  DosName parts;
  if (parseDosName(name, parts) != DosError::kOk || parts.components.empty()) return {};
  return host::wideFromDos(parts.components.back()).value_or(std::wstring());
}

// The name the folder holds for `path`, or empty.
std::wstring storedName(const std::wstring& path) {
  WIN32_FIND_DATAW entry{};
  const HANDLE search = ::FindFirstFileW(path.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return {};
  ::FindClose(search);
  return entry.cFileName;
}

// Gives the file at `path` the case of `asked` where the move over the old
// file kept the old one's (the system keeps the name of the entry it
// replaces); nothing where it already has it, or cannot be renamed. Windows
// changes the case in one move; where that move leaves the name as it was
// (Wine), the file goes by way of `spare`, a free hidden name beside it.
void renameToTheCaseAsked(const std::wstring& path, const std::wstring& asked, const std::wstring& spare) {
  if (asked.empty()) return;
  const std::wstring stored = storedName(path);
  if (stored.empty() || stored == asked || !host::sameNameToTheSystem(stored, asked)) return;
  const std::wstring dir = path.substr(0, path.find_last_of(L"\\/") + 1);
  const std::wstring from = dir + stored;
  const std::wstring to = dir + asked;
  (void)::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
  if (storedName(to) == asked || spare.empty()) return;
  if (::MoveFileExW(from.c_str(), spare.c_str(), MOVEFILE_WRITE_THROUGH) == 0) return;
  if (::MoveFileExW(spare.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) == 0)
    (void)::MoveFileExW(spare.c_str(), from.c_str(), MOVEFILE_WRITE_THROUGH);
}

// The new file beside the old one, shared with nobody; not open on a
// failure, its code in GetLastError.
host::Handle createHidden(const std::wstring& path, const host::Faults& fault) {
  if (fault && fault(FileCall::kCreate) == DosError::kAccessDenied) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return host::Handle();
  }
  return host::Handle(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_HIDDEN, nullptr));
}

// No file can be made beside the old one (a folder the user may not
// write), but the old one may still be written: "create it, or empty it if
// it exists" is done on the old file itself, at the close, once the new
// lines are all there. Others may read it meanwhile, not write it.
DosError openInPlace(ReplaceFile::State& s, const std::wstring& path, const host::Faults& fault) {
  host::Handle handle(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.isOpen()) return lastError(Operation::Create);
  BY_HANDLE_FILE_INFORMATION info{};
  if (const DosError error = host::checkDiskFile(handle.get(), info); error != DosError::kOk) return error;
  s.file = std::move(handle);
  s.fault = fault;
  s.target = path;
  s.inPlace = true;
  return DosError::kOk;
}

}  // namespace

DosError ReplaceFile::create(const FileSystem& fs, std::string_view name) {
  State& s = *state_;
  s.discard();
  std::wstring path;
  if (const DosError error = host::resolveFileName(*fs.state_, name, false, path); error != DosError::kOk)
    return error;
  std::wstring named = path;
  OldFile old;
  if (const DosError error = checkReplaceable(path, old); error != DosError::kOk) return error;
  // A file that another program has open cannot be moved over, whatever it
  // lets others do: the save is refused here, as the create of a file held
  // open was on DOS, rather than at the end, after the lines.
  if (old.exists && heldOpenByAnother(path)) return DosError::kSharingViolation;

  const std::size_t slash = path.find_last_of(L"\\/");
  const std::wstring dir = path.substr(0, slash + 1);
  const std::wstring base = path.substr(slash + 1);
  // A leading dot keeps the new file out of every search while it is
  // written, and so does the hidden attribute, should an ending leave it.
  // In a folder whose path leaves no room for the long name, a name no
  // longer than the old file's own still fits wherever that one does.
  const bool roomy = dir.size() + 1 + base.size() + kTemporarySuffixLength <= kHostPathLimit;
  const std::size_t letters = std::max<std::size_t>(base.size(), 2) - 1;
  if (!roomy && dir.size() + 1 + letters > kHostPathLimit) return DosError::kPathNotFound;
  TemporaryLetters source(fs.state_->temporaryLetters, ::GetCurrentProcessId() ^ ::GetTickCount64());
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    std::wstring candidate = dir + L".";
    if (roomy) candidate += base;
    for (const char c : roomy ? temporarySuffix(source) : source.next(letters))
      candidate.push_back(static_cast<wchar_t>(c));
    host::Handle created = createHidden(candidate, fs.state_->fault);
    if (created.isOpen()) {
      s.file = std::move(created);
      s.temporary = std::move(candidate);
      s.target = std::move(path);
      s.named = std::move(named);
      s.nameAsked = lastComponent(name);
      s.fault = fs.state_->fault;
      return DosError::kOk;
    }
    const DWORD code = ::GetLastError();
    if (code == ERROR_ACCESS_DENIED && old.exists) return openInPlace(s, path, fs.state_->fault);
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return fromWin32(code, Operation::Create);
  }
  return DosError::kAccessDenied;
}

DosError ReplaceFile::State::takeOverOldFile() {
  // The old file is looked at again: it may have become read-only, or
  // another program may have taken it, while the lines were written.
  OldFile old;
  std::wstring followed = target;
  if (const DosError error = checkReplaceable(followed, old); error != DosError::kOk) return error;
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = attributesFor(old);
  if (old.exists) {
    basic.CreationTime.LowPart = old.created.dwLowDateTime;
    basic.CreationTime.HighPart = static_cast<LONG>(old.created.dwHighDateTime);
  }
  DosError error = DosError::kOk;
  if (::SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof basic) == 0)
    error = lastError(Operation::Close);
  if (old.exists) copyAccessControl(target, file.get());
  return error;
}

DosError ReplaceFile::State::moveIntoPlace() {
  if (::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
    return DosError::kOk;
  const DWORD code = ::GetLastError();
  return code == ERROR_ACCESS_DENIED && heldOpenByAnother(target) ? DosError::kSharingViolation
                                                                   : fromWin32(code, Operation::Close);
}

void ReplaceFile::State::giveNameAsked() const { renameToTheCaseAsked(named, nameAsked, temporary); }

}  // namespace zev::dos

// The shared close, over the calls above.
#include "platform/dos_files_replace.hpp"
