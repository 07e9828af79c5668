// The Windows side of an AppendFile: the handle it appends through and the
// calls TextAppender makes of it. The opens that lead to it are the shared
// ones (dos_files_opens.hpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/dos_files.hpp"
#include "platform/dos_text.hpp"
#include "platform/win32/host_files.hpp"

namespace zev::dos {

struct AppendFile::State final : host::HandleCalls<AppendTarget> {
  std::wstring createdPath;  // set when this AppendFile made the file
  BY_HANDLE_FILE_INFORMATION createdInfo{};
  std::function<void()> checkpoint;
  TextAppender lines{*this};

  void reset() {
    file.reset();
    createdPath.clear();
    lines.reset();
  }
  // What the file system says for this file: its checkpoint and its faults.
  void takeFrom(const FileSystem::State& fs) {
    checkpoint = fs.checkpoint;
    fault = fs.fault;
  }

  // One attempt at the lock: false when it is held now, or cannot be had
  // on this file system at all.
  bool heldByAnother() const {
    if (fault) {
      const DosError error = fault(FileCall::kLock);
      if (error != DosError::kOk) return error == DosError::kSharingViolation;
    }
    OVERLAPPED whole{};
    // The whole file, however far it grows: the range's end lies past any.
    if (::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                     &whole) != 0)
      return false;
    const DWORD code = ::GetLastError();
    return code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING;
  }
  DosError lock() override {
    const auto deadline = std::chrono::steady_clock::now() + kAppendLockWait;
    for (;;) {
      // A lock the file system cannot take (some network ones) is no
      // reason to refuse the append: it goes on as it always did there.
      if (!heldByAnother()) return DosError::kOk;
      if (std::chrono::steady_clock::now() >= deadline) return DosError::kSharingViolation;
      if (checkpoint) checkpoint();
      ::Sleep(10);
    }
  }
  // This handle does not share deletion, so it is closed first (which lets
  // a waiting run have the file); the file goes only when nobody else has
  // it open by then, and it is still this empty file: a run that opened it
  // meanwhile appends to it instead.
  void removeCreated() override {
    file.reset();
    host::Handle alone(::CreateFileW(createdPath.c_str(), DELETE | GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    createdPath.clear();
    if (!alone.isOpen()) return;
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(alone.get(), &info) == 0) return;
    if (info.nFileSizeHigh != 0 || info.nFileSizeLow != 0 ||
        info.dwVolumeSerialNumber != createdInfo.dwVolumeSerialNumber ||
        info.nFileIndexHigh != createdInfo.nFileIndexHigh || info.nFileIndexLow != createdInfo.nFileIndexLow)
      return;
    FILE_DISPOSITION_INFO gone{};
    gone.DeleteFile = TRUE;
    (void)::SetFileInformationByHandle(alone.get(), FileDispositionInfo, &gone, sizeof gone);
  }

  // Opens an existing file for appending: checks that it is an ordinary
  // file that may be written, then locks it and finds where writing will
  // start.
  DosError openExisting(const std::wstring& path);
  // A new file, or the existing one under that name appended to.
  DosError createAt(const std::wstring& path);
  // The existing file (another run never takes back a file this one has
  // open: the removal shares nothing).
  DosError appendTo(const std::wstring& path) { return openExisting(path); }
};

}  // namespace zev::dos
