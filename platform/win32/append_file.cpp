// Creating and appending to batch files on Windows, with a failed append
// taken back.
#include <algorithm>
#include <array>

#include "platform/dos_files.hpp"
#include "platform/dos_text.hpp"
#include "platform/win32/host_files.hpp"

namespace zev::dos {

struct AppendFile::State {
  host::Handle file;
  std::uint64_t cut = 0;      // where this file's writes begin
  std::uint64_t writeAt = 0;  // where the next line goes
  std::string tail;           // the bytes from `cut` to the old end, mark included
  bool tailCutOff = false;
  std::wstring createdPath;  // set when this AppendFile made the file
  DosError failure = DosError::kOk;
  std::string scratch;

  void reset() {
    file.reset();
    cut = writeAt = 0;
    tail.clear();
    tailCutOff = false;
    createdPath.clear();
    failure = DosError::kOk;
  }

  // Puts the file back as it was at the open: this file's lines removed and
  // the cut-off end-of-file mark and whatever followed it restored.
  void takeBack() {
    if (!file.isOpen()) return;
    (void)host::setFileSize(file.get(), cut);
    if (!tail.empty()) (void)host::writeAt(file.get(), cut, tail.data(), tail.size());
    writeAt = cut;
    tailCutOff = false;
    // A file that did not exist before goes again, so that no empty batch
    // file is left where the disk was full. This handle does not share
    // deletion, so it is closed first.
    if (!createdPath.empty()) {
      file.reset();
      ::DeleteFileW(createdPath.c_str());
    }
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
  State& s = *state_;
  if (!s.file.isOpen()) return;
  // Never closed: the dialogue was left before the append was complete, so
  // what it added goes again.
  if (s.writeAt != s.cut || s.tailCutOff || !s.createdPath.empty()) s.takeBack();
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
  const std::uint64_t lookBack = std::min<std::uint64_t>(size, kAppendLookBack);
  std::array<char, kAppendLookBack> last{};
  std::size_t have = 0;
  if (const DosError error = host::readAt(opened.get(), size - lookBack, last.data(), lookBack, have);
      error != DosError::kOk)
    return error;
  if (have != lookBack) return DosError::kDiskReadError;
  const std::size_t start = appendStart(std::string_view(last.data(), have));
  cut = size - lookBack + start;
  tail.assign(last.data() + start, have - start);
  file = std::move(opened);
  writeAt = cut;
  return DosError::kOk;
}

DosError AppendFile::State::createAt(const std::wstring& path) {
  host::Handle created(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (created.isOpen()) {
    file = std::move(created);
    createdPath = path;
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

DosError AppendFile::writeLine(std::string_view line) {
  State& s = *state_;
  if (s.failure != DosError::kOk) return s.failure;
  if (!s.file.isOpen()) return DosError::kAccessDenied;
  s.scratch.assign(line);
  s.scratch.append("\r\n");
  // The mark is cut off before the first line is written: an ending between
  // the two then leaves the text a DOS reader sees as it was.
  if (!s.tail.empty() && !s.tailCutOff) {
    if (!host::setFileSize(s.file.get(), s.cut)) {
      s.failure = lastError(Operation::Write);
      return s.failure;
    }
    s.tailCutOff = true;
  }
  const DosError error = host::writeAt(s.file.get(), s.writeAt, s.scratch.data(), s.scratch.size());
  if (error != DosError::kOk) {
    s.takeBack();
    s.failure = error;
    return error;
  }
  s.writeAt += s.scratch.size();
  return DosError::kOk;
}

DosError AppendFile::close() {
  State& s = *state_;
  if (!s.file.isOpen()) {
    s.reset();
    return DosError::kOk;
  }
  DosError result = DosError::kOk;
  // A network share or a full disk may report the failure only when the
  // lines are flushed; they are taken back then as for a failed write.
  if (s.failure == DosError::kOk && s.writeAt != s.cut && ::FlushFileBuffers(s.file.get()) == 0) {
    result = lastError(Operation::Close);
    s.takeBack();
  }
  if (!s.file.reset() && result == DosError::kOk) result = lastError(Operation::Close);
  s.reset();
  return result;
}

}  // namespace zev::dos
