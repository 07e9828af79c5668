/*
 * Turns DOS names into wide names and back, and does the raw work on open handles behind the file
 * layer. The name helpers reject a whole name instead of replacing a character they cannot map.
 * Opening for reading runs the disk-file check before the caller gets the handle. Positioned reads
 * and writes carry their own offset, while the block source continues from the handle's file
 * pointer. Failures come back as DOS error numbers, and the write, sync and close calls consult
 * the test faults as well.
 */
#include "platform/win32/host_files.hpp"

#include <algorithm>
#include <array>
#include <climits>

#include "platform/cp437.hpp"
#include "platform/dos_wildcard.hpp"

namespace zev::dos::host {

std::optional<std::wstring> wideFromDos(std::string_view dos) {
  std::wstring wide;
  wide.reserve(dos.size());
  for (const char c : dos) {
    // Where char is signed, byte 0x82 would be negative and fail the test below as if it were a
    // control character.
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x20) return std::nullopt;
    // Every glyph of the code page lies in the Basic Multilingual Plane.
    wide.push_back(static_cast<wchar_t>(byte < 0x7f ? char32_t{byte} : cp437::toUnicode(byte)));
  }
  return wide;
}

// One character without a byte gives up the whole name, so a partly converted name never reaches a
// comparison.
std::optional<std::string> dosFromWide(std::wstring_view wide) {
  std::string dos;
  dos.reserve(wide.size());
  for (const wchar_t c : wide) {
    const auto unit = static_cast<char32_t>(c);
    if (unit >= 0x20 && unit < 0x7f) {
      dos.push_back(static_cast<char>(unit));
      continue;
    }
    // A control character (DEL too) or half of a surrogate pair has no byte here:
    // the code page's pictures for bytes below 32 are not name characters.
    const std::optional<std::uint8_t> byte = unit < 0x20 || unit == 0x7f ? std::nullopt : cp437::fromUnicode(unit);
    if (!byte || *byte < 0x20) return std::nullopt;
    dos.push_back(static_cast<char>(*byte));
  }
  return dos;
}

std::string utf8FromWide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length = static_cast<int>(std::min<std::size_t>(wide.size(), INT_MAX));
  // The first call only measures. The length is passed explicitly, so no terminator is counted or
  // written. With flags 0 an unpaired surrogate becomes U+FFFD instead of failing the call.
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}

std::wstring wideFromUtf8(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int length = static_cast<int>(std::min<std::size_t>(utf8.size(), INT_MAX));
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  if (units <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), units);
  return wide;
}

bool isDeviceName(std::wstring_view component) {
  // The device is named by what stands before the first dot, trailing
  // spaces dropped: "nul.txt" and "COM1 .log" are devices too.
  std::wstring_view base = component.substr(0, component.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
  // Only ASCII letters are folded, so the result does not depend on the locale.
  const auto upper = [](wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; };
  std::wstring name(base);
  std::transform(name.begin(), name.end(), name.begin(), upper);
  if (name == L"CON" || name == L"PRN" || name == L"AUX" || name == L"NUL" || name == L"CONIN$" ||
      name == L"CONOUT$")
    return true;
  // Exactly four characters are needed: "com1.txt" gives "COM1" and is a device, while "COM" and
  // "COM10" are ordinary names.
  if (name.size() != 4 || (name.compare(0, 3, L"COM") != 0 && name.compare(0, 3, L"LPT") != 0)) return false;
  const wchar_t digit = name[3];
  return (digit >= L'0' && digit <= L'9') || digit == L'\u00b9' || digit == L'\u00b2' || digit == L'\u00b3';
}

DosError checkDiskFile(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
  // A name that reached a console, a pipe or a printer is no file.
  if (::GetFileType(handle) != FILE_TYPE_DISK) return DosError::kAccessDenied;
  if (::GetFileInformationByHandle(handle, &info) == 0) return lastError(Operation::Open);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return DosError::kAccessDenied;
  return DosError::kOk;
}

bool openedUnderItsName(HANDLE handle, std::wstring_view name) {
  std::wstring path(MAX_PATH + 8, L'\0');
  DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  // On success the length leaves out the terminator; when the buffer is too small it is the size
  // needed. A value at or above the buffer size therefore means one retry with more room.
  if (length >= path.size()) {
    path.resize(length + 1);
    length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  // Where the system cannot say, the name stands.
  if (length == 0 || length >= path.size()) return true;
  path.resize(length);
  // The normalized path ends in the long name: a file opened as "LONGNA~1.TXT" may end in
  // "longname.txt", which does not match.
  const std::size_t slash = path.find_last_of(L"\\/");
  return sameNameToTheSystem(slash == std::wstring::npos ? path : std::wstring_view(path).substr(slash + 1), name);
}

namespace {

// Transfer counts are DWORDs, so a 64-bit size is cut into pieces of at most 1 GiB before the
// cast.
constexpr std::size_t kLargestTransfer = 1u << 30;

// Offset 0x123456789 splits into OffsetHigh 1 and Offset 0x23456789.
OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED overlapped{};
  overlapped.Offset = static_cast<DWORD>(offset & 0xffffffffu);
  overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return overlapped;
}

}  // namespace

DosError readAt(HANDLE handle, std::uint64_t offset, char* into, std::size_t size, std::size_t& got) {
  got = 0;
  while (got < size) {
    OVERLAPPED overlapped = at(offset + got);
    DWORD read = 0;
    const auto ask = static_cast<DWORD>(std::min(size - got, kLargestTransfer));
    if (::ReadFile(handle, into + got, ask, &read, &overlapped) == 0) {
      const DWORD code = ::GetLastError();
      // A positioned read that starts at the end fails with this code; it ends the loop with what
      // was read so far, which is no error.
      if (code == ERROR_HANDLE_EOF) break;
      return fromWin32(code, Operation::Read);
    }
    if (read == 0) break;
    got += read;
  }
  return DosError::kOk;
}

DosError writeAt(HANDLE handle, std::uint64_t offset, const char* bytes, std::size_t size, const Faults& faults) {
  if (faults) {
    // Asked once per call, before any byte is written, however many pieces follow.
    if (const DosError error = faults(FileCall::kWrite); error != DosError::kOk) return error;
  }
  while (size > 0) {
    OVERLAPPED overlapped = at(offset);
    DWORD wrote = 0;
    const auto ask = static_cast<DWORD>(std::min(size, kLargestTransfer));
    if (::WriteFile(handle, bytes, ask, &wrote, &overlapped) == 0) return lastError(Operation::Write);
    // Without this, a write that succeeds but makes no progress would loop forever.
    if (wrote == 0) return DosError::kDiskWriteError;
    bytes += wrote;
    size -= wrote;
    offset += wrote;
  }
  return DosError::kOk;
}

DosError syncFile(HANDLE handle, const Faults& faults) {
  if (faults) {
    if (const DosError error = faults(FileCall::kSync); error != DosError::kOk) return error;
  }
  return ::FlushFileBuffers(handle) != 0 ? DosError::kOk : lastError(Operation::Close);
}

DosError closeFile(Handle& file, const Faults& faults) {
  // The fault is asked first but returned only after the reset, so a simulated failure still
  // releases the handle. It takes precedence over a real close error.
  const DosError fault = faults ? faults(FileCall::kClose) : DosError::kOk;
  const bool closed = file.reset();
  if (fault != DosError::kOk) return fault;
  return closed ? DosError::kOk : lastError(Operation::Close);
}

bool setFileSize(HANDLE handle, std::uint64_t size) {
  LARGE_INTEGER position{};
  position.QuadPart = static_cast<LONGLONG>(size);
  // SetEndOfFile cuts at the file pointer, so the pointer must be moved first.
  return ::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) != 0 && ::SetEndOfFile(handle) != 0;
}

DosError openForReading(const std::wstring& path, Handle& file) {
  // Others may go on reading and writing it, as with a DOS open that denies
  // nothing; a program that holds it shut out makes this a sharing error.
  Handle opened(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!opened.isOpen()) return lastError(Operation::Open);
  BY_HANDLE_FILE_INFORMATION info{};
  if (const DosError error = checkDiskFile(opened.get(), info); error != DosError::kOk) return error;
  // Assigned only after the check passes: on an error the caller's handle is unchanged and the new
  // one closes itself.
  file = std::move(opened);
  return DosError::kOk;
}

// Makes one read per call and may return less than the capacity; kOk with `got` at 0 marks the
// end. The handle is borrowed, so its owner must keep it open while blocks are read.
DosError HandleSource::read(char* into, std::size_t capacity, std::size_t& got) {
  got = 0;
  DWORD read = 0;
  const auto ask = static_cast<DWORD>(std::min(capacity, kLargestTransfer));
  if (::ReadFile(handle_, into, ask, &read, nullptr) == 0) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_HANDLE_EOF) return DosError::kOk;
    return fromWin32(code, Operation::Read);
  }
  got = read;
  return DosError::kOk;
}

}  // namespace zev::dos::host
