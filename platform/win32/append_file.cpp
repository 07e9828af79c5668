// Creating and appending to batch files on Windows, with a failed append
// taken back.
#include <cstdint>

#include "platform/dos_files.hpp"
#include "platform/dos_text.hpp"
#include "platform/win32/host_files.hpp"

namespace zev::dos {

struct AppendFile::State final : AppendTarget {
  host::Handle file;
  std::wstring createdPath;  // set when this AppendFile made the file
  TextAppender lines{*this};

  void reset() {
    file.reset();
    createdPath.clear();
    lines.reset();
  }

  bool isOpen() const override { return file.isOpen(); }
  DosError readAt(std::uint64_t offset, char* into, std::size_t size) override {
    std::size_t have = 0;
    if (const DosError error = host::readAt(file.get(), offset, into, size, have); error != DosError::kOk)
      return error;
    return have == size ? DosError::kOk : DosError::kDiskReadError;
  }
  DosError writeAt(std::uint64_t offset, const char* bytes, std::size_t size) override {
    return host::writeAt(file.get(), offset, bytes, size);
  }
  DosError setSize(std::uint64_t size) override {
    return host::setFileSize(file.get(), size) ? DosError::kOk : lastError(Operation::Write);
  }
  DosError flush() override {
    return ::FlushFileBuffers(file.get()) != 0 ? DosError::kOk : lastError(Operation::Close);
  }
  DosError close() override { return file.reset() ? DosError::kOk : lastError(Operation::Close); }
  // This handle does not share deletion, so it is closed first.
  void removeCreated() override {
    file.reset();
    ::DeleteFileW(createdPath.c_str());
    createdPath.clear();
  }

  // Opens an existing file for appending: checks that it is an ordinary
  // file that may be written, then finds where writing will start.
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
  // Others may read it meanwhile, no one else may write it.
  host::Handle opened(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!opened.isOpen()) return lastError(Operation::Open);
  BY_HANDLE_FILE_INFORMATION info{};
  if (const DosError error = host::checkDiskFile(opened.get(), info); error != DosError::kOk) return error;
  // Hidden and system files are no batch files to write to, as DOS refused
  // them; read-only ones the open above has already refused.
  if (!host::hasOrdinaryAttributes(info.dwFileAttributes) || (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
    return DosError::kAccessDenied;
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  // The callers reset on a failure, which closes the file.
  file = std::move(opened);
  return lines.startAtEnd(size);
}

DosError AppendFile::State::createAt(const std::wstring& path) {
  host::Handle created(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (created.isOpen()) {
    file = std::move(created);
    createdPath = path;
    lines.startCreated();
    return DosError::kOk;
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

DosError AppendFile::create(const FileSystem& fs, std::string_view name) {
  if (state_->file.isOpen()) (void)close();
  state_->reset();
  std::wstring path;
  if (const DosError error = host::resolveFileName(*fs.state_, name, false, path); error != DosError::kOk)
    return error;
  const DosError error = state_->createAt(path);
  if (error != DosError::kOk) state_->reset();
  return error;
}

DosError AppendFile::create(const FoundFile& searched) {
  if (state_->file.isOpen()) (void)close();
  state_->reset();
  std::wstring path;
  if (!searched.state_) return DosError::kFileNotFound;
  if (const DosError error = searched.state_->openPath(false, path); error != DosError::kOk) return error;
  const DosError error = state_->createAt(path);
  if (error != DosError::kOk) state_->reset();
  return error;
}

DosError AppendFile::openForAppend(const FileSystem& fs, std::string_view name) {
  if (state_->file.isOpen()) (void)close();
  state_->reset();
  std::wstring path;
  if (const DosError error = host::resolveFileName(*fs.state_, name, true, path); error != DosError::kOk)
    return error;
  const DosError error = state_->openExisting(path);
  if (error != DosError::kOk) state_->reset();
  return error;
}

DosError AppendFile::openForAppend(const FoundFile& found) {
  if (state_->file.isOpen()) (void)close();
  state_->reset();
  std::wstring path;
  if (!found.state_) return DosError::kFileNotFound;
  if (const DosError error = found.state_->openPath(true, path); error != DosError::kOk) return error;
  const DosError error = state_->openExisting(path);
  if (error != DosError::kOk) state_->reset();
  return error;
}

DosError AppendFile::writeLine(std::string_view line) { return state_->lines.writeLine(line); }

DosError AppendFile::close() {
  State& s = *state_;
  const DosError result = s.lines.close();
  s.reset();
  return result;
}

}  // namespace zev::dos
