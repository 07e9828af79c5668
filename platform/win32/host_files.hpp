// The Windows side of the file layer, shared by its files: the state behind
// FileSystem, DOS names turned into wide host paths, handles closed however a
// function is left, and Windows error codes as DOS error numbers.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The header names ReplaceFileA or ReplaceFileW so; the file layer's class of
// that name is meant, and the system's function is never called.
#undef ReplaceFile

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_error.hpp"
#include "platform/dos_files.hpp"
#include "platform/dos_text.hpp"

namespace zev::dos {

struct FileSystem::State {
  std::wstring currentDirectory;  // absolute, without a trailing separator
  Environment environment;        // kept for the interface; Windows drives are real
  std::function<void()> checkpoint;
  std::function<DosError(FileCall)> fault;  // tests only
  // Where the letters of a new file's hidden name come from; empty: at
  // random. Tests only.
  std::function<std::string(std::size_t count)> temporaryLetters;

  // Between blocks and between directory entries; it may throw.
  void check() const {
    if (checkpoint) checkpoint();
  }
  DosError faultAt(FileCall call) const { return fault ? fault(call) : DosError::kOk; }
};

// Windows error codes as DOS error numbers: the codes DOS already had keep
// their number, the critical errors (write-protected to general failure)
// become 150-162 as a DOS program saw them, and the newer codes go to the
// nearest DOS number.
DosError fromWin32(DWORD code, Operation operation);
inline DosError lastError(Operation operation) { return fromWin32(::GetLastError(), operation); }

namespace host {

// A path as this system's calls take it.
using HostPath = std::wstring;

}  // namespace host

}  // namespace zev::dos

#include "platform/dos_files_found.hpp"

namespace zev::dos {

namespace host {

// Code page 437 bytes as UTF-16, the way the console shows them. A byte
// below 32 is refused: no Windows name can hold a control character.
std::optional<std::wstring> wideFromDos(std::string_view dos);
// A directory entry's name in code page 437; nothing when the code page has
// no byte for one of its characters (such an entry matches no DOS name).
std::optional<std::string> dosFromWide(std::wstring_view wide);
// For test messages and resolve*'s host paths.
std::string utf8FromWide(std::wstring_view wide);
std::wstring wideFromUtf8(std::string_view utf8);

// True when the file system takes both for one name: equal but for case, as
// Windows compares names (all letters, not only ASCII). Tells a lookup that
// found the long name from one that found only the short 8.3 alias.
inline bool sameNameToTheSystem(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// The names Windows opens as devices in any folder, with or without an
// extension: CON, PRN, AUX, NUL, COM0-9, LPT0-9 (also with a superscript
// digit), CONIN$ and CONOUT$.
bool isDeviceName(std::wstring_view component);

// The attributes of an ordinary file, the only kind ever opened for writing
// and the only kind the existence search sees: no directory, hidden, system
// or device attribute.
constexpr bool hasOrdinaryAttributes(DWORD attributes) {
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                        FILE_ATTRIBUTE_DEVICE)) == 0;
}

// The wide host path of a file to open or create: every directory component
// must exist (matched on its long name); the last one is an existing entry
// when one matches, or as given. `mustExist` refuses a missing last component
// with error 2; a device name is refused with error 5, before anything is
// opened.
DosError resolveFileName(const FileSystem::State& fs, std::string_view name, bool mustExist,
                         std::wstring& hostPath);

// Whether `handle` was opened under the long name `name` rather than under
// a short 8.3 alias of another file's name: such an alias is no DOS name, so
// the file behind it is not the one the name stands for.
bool openedUnderItsName(HANDLE handle, std::wstring_view name);

// A handle closed by its destructor.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : handle_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.release();
    }
    return *this;
  }

  bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  // Closes; false when the close itself failed (its error is in GetLastError).
  bool reset() {
    if (!isOpen()) return true;
    const bool closed = ::CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// What an open handle names, checked before anything is read or written: a
// file on a disk (never a console, pipe or other device), not a directory.
// On success `info` holds its attributes and size.
DosError checkDiskFile(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info);

// Reads up to `size` bytes at `offset`; `got` short only at the end.
DosError readAt(HANDLE handle, std::uint64_t offset, char* into, std::size_t size, std::size_t& got);
// The test faults of a file system (FileSystem::setFaultsForTests), asked
// by the calls below that take them; empty: none.
using Faults = std::function<DosError(FileCall)>;

// Writes all of `bytes` at `offset`; a write that stops short is 101.
DosError writeAt(HANDLE handle, std::uint64_t offset, const char* bytes, std::size_t size, const Faults& faults);
// Makes what was written durable (FlushFileBuffers).
DosError syncFile(HANDLE handle, const Faults& faults);
// Closes a written file; the handle is gone either way.
DosError closeFile(Handle& file, const Faults& faults);
// Cuts the file at `size` (or lengthens it to there).
bool setFileSize(HANDLE handle, std::uint64_t size);

// The calls of a FileTarget (or an AppendTarget) made on a handle, each
// asking the test faults it stands for.
template <class Target>
class HandleCalls : public Target {
 public:
  Handle file;
  Faults fault;

  bool isOpen() const override { return file.isOpen(); }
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
    return host::writeAt(file.get(), offset, bytes, size, fault);
  }
  DosError setSize(std::uint64_t size) override {
    return setFileSize(file.get(), size) ? DosError::kOk : lastError(Operation::Write);
  }
  DosError flush() override { return syncFile(file.get(), fault); }
  DosError close() override { return closeFile(file, fault); }

 protected:
  ~HandleCalls() = default;
};

// An open file written over in place (rewriteInPlace).
class HandleFile final : public HandleCalls<FileTarget> {};

// A file read block by block for the text reader.
class HandleSource final : public BlockSource {
 public:
  explicit HandleSource(HANDLE handle) : handle_(handle) {}
  DosError read(char* into, std::size_t capacity, std::size_t& got) override;

 private:
  HANDLE handle_;
};

// What a TextReader reads from (dos_files_opens.hpp): a handle opened by
// openForReading, an existing file on a disk, shared as DOS shared it, read
// block by block.
using ReadHandle = Handle;
using ReadSource = HandleSource;
DosError openForReading(const std::wstring& path, Handle& file);

}  // namespace host
}  // namespace zev::dos
