// Creating and appending to batch files on Windows, with a failed append
// taken back.
#include <chrono>
#include <cstdint>

#include "platform/dos_files.hpp"
#include "platform/dos_text.hpp"
#include "platform/win32/host_files.hpp"

namespace zev::dos {

struct AppendFile::State final : AppendTarget {
  host::Handle file;
  std::wstring createdPath;  // set when this AppendFile made the file
  BY_HANDLE_FILE_INFORMATION createdInfo{};
  std::function<void()> checkpoint;
  std::function<DosError(WriteCall)> fault;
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

  bool isOpen() const override { return file.isOpen(); }
  DosError lock() override {
    const auto deadline = std::chrono::steady_clock::now() + kAppendLockWait;
    for (;;) {
      OVERLAPPED whole{};
      // The whole file, however far it grows: the range's end lies past any.
      if (::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                       &whole) != 0)
        return DosError::kOk;
      const DWORD code = ::GetLastError();
      // A file system without locks (some network ones) is no reason to
      // refuse the append.
      if (code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION || code == ERROR_INVALID_PARAMETER)
        return DosError::kOk;
      if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) return fromWin32(code, Operation::Open);
      if (std::chrono::steady_clock::now() >= deadline) return DosError::kSharingViolation;
      if (checkpoint) checkpoint();
      ::Sleep(10);
    }
  }
  DosError size(std::uint64_t& bytes) override {
    LARGE_INTEGER length{};
    if (::GetFileSizeEx(file.get(), &length) == 0) return lastError(Operation::Read);
    bytes = static_cast<std::uint64_t>(length.QuadPart);
    return DosError::kOk;
  }
  DosError readAt(std::uint64_t offset, char* into, std::size_t size) override {
    std::size_t have = 0;
    if (const DosError error = host::readAt(file.get(), offset, into, size, have); error != DosError::kOk)
      return error;
    return have == size ? DosError::kOk : DosError::kDiskReadError;
  }
  DosError writeAt(std::uint64_t offset, const char* bytes, std::size_t size) override {
    if (fault) {
      if (const DosError error = fault(WriteCall::kWrite); error != DosError::kOk) return error;
    }
    return host::writeAt(file.get(), offset, bytes, size);
  }
  DosError setSize(std::uint64_t size) override {
    return host::setFileSize(file.get(), size) ? DosError::kOk : lastError(Operation::Write);
  }
  DosError flush() override {
    if (fault) {
      if (const DosError error = fault(WriteCall::kSync); error != DosError::kOk) return error;
    }
    return ::FlushFileBuffers(file.get()) != 0 ? DosError::kOk : lastError(Operation::Close);
  }
  DosError close() override { return file.reset() ? DosError::kOk : lastError(Operation::Close); }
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
};

AppendFile::AppendFile() : state_(std::make_unique<State>()) {}

AppendFile::~AppendFile() {
  // Never closed: the dialogue was left before the append was complete, so
  // what it added goes again.
  state_->lines.abandon();
}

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

namespace {

// Every open of an AppendFile: the file closed first, the name resolved by
// `resolve`, then `open` on the path; a failure leaves nothing open.
template <typename Resolve, typename Open>
DosError openAppend(AppendFile& file, AppendFile::State& s, const FileSystem::State* fs, Resolve resolve,
                    Open open) {
  if (s.file.isOpen()) (void)file.close();
  s.reset();
  std::wstring path;
  if (const DosError error = resolve(path); error != DosError::kOk) return error;
  if (fs != nullptr) s.takeFrom(*fs);
  const DosError error = open(s, path);
  if (error != DosError::kOk) s.reset();
  return error;
}

}  // namespace

DosError AppendFile::create(const FileSystem& fs, std::string_view name) {
  return openAppend(
      *this, *state_, fs.state_.get(),
      [&](std::wstring& path) { return host::resolveFileName(*fs.state_, name, false, path); },
      [](State& s, const std::wstring& path) { return s.createAt(path); });
}

DosError AppendFile::create(const FoundFile& searched) {
  return openAppend(
      *this, *state_, searched.state_ ? searched.state_->fs : nullptr,
      [&](std::wstring& path) {
        return searched.state_ ? searched.state_->openPath(false, path) : DosError::kFileNotFound;
      },
      [](State& s, const std::wstring& path) { return s.createAt(path); });
}

DosError AppendFile::openForAppend(const FileSystem& fs, std::string_view name) {
  return openAppend(
      *this, *state_, fs.state_.get(),
      [&](std::wstring& path) { return host::resolveFileName(*fs.state_, name, true, path); },
      [](State& s, const std::wstring& path) { return s.openExisting(path); });
}

DosError AppendFile::openForAppend(const FoundFile& found) {
  return openAppend(
      *this, *state_, found.state_ ? found.state_->fs : nullptr,
      [&](std::wstring& path) { return found.state_ ? found.state_->openPath(true, path) : DosError::kFileNotFound; },
      [](State& s, const std::wstring& path) { return s.openExisting(path); });
}

DosError AppendFile::writeLine(std::string_view line) { return state_->lines.writeLine(line); }

DosError AppendFile::close() {
  State& s = *state_;
  const DosError result = s.lines.close();
  s.reset();
  return result;
}

}  // namespace zev::dos
