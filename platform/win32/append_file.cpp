// Creating and appending to batch files on Windows, locked against other
// runs, with a failed append taken back.
#include "platform/win32/append_file.hpp"
// The shared opens, over the State definitions above.
#include "platform/dos_files_opens.hpp"

namespace zev::dos {

DosError AppendFile::State::openExisting(const std::wstring& path) {
  // Others may read it meanwhile; another run may open it to wait for the
  // lock, which keeps every other writer out until this one closes.
  host::Handle opened(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!opened.isOpen()) return lastError(Operation::Open);
  BY_HANDLE_FILE_INFORMATION info{};
  if (const DosError error = host::checkDiskFile(opened.get(), info); error != DosError::kOk) return error;
  // Hidden and system files are no batch files to write to, as DOS refused
  // them; read-only ones the open above has already refused.
  if (!host::hasOrdinaryAttributes(info.dwFileAttributes) || (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
    return DosError::kAccessDenied;
  // The callers reset on a failure, which closes the file.
  file = std::move(opened);
  return lines.start(false);
}

DosError AppendFile::State::createAt(const std::wstring& path) {
  host::Handle created(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (created.isOpen()) {
    file = std::move(created);
    createdPath = path;
    if (::GetFileInformationByHandle(file.get(), &createdInfo) == 0) createdInfo = {};
    return lines.start(true);
  }
  const DWORD code = ::GetLastError();
  if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return fromWin32(code, Operation::Create);
  // Already there (the probe missed it, or it appeared since): appending
  // keeps what it holds, where emptying it would lose it.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (const DosError error = openExisting(path); error != DosError::kOk) return error;
  // Unless the name is only the short alias of another file's long name:
  // that file is not the one the name stands for, and the name cannot be
  // created beside it.
  const std::wstring_view name = std::wstring_view(path).substr(path.find_last_of(L"\\/") + 1);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
      !host::openedUnderItsName(file.get(), name)) {
    reset();
    return DosError::kAccessDenied;
  }
  return DosError::kOk;
}

}  // namespace zev::dos
