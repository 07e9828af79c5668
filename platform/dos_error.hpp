// DOS error numbers: what every file operation of the file layer returns, and
// what "Runtime error NNN" shows. Pure: each system's file code maps its own
// failures onto these (errno in the Unix files, Windows error codes in the
// Windows files).
#pragma once

#include <iosfwd>

namespace zev::dos {

enum class [[nodiscard]] DosError : int {
  kOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,  // also a name too long, or one DOS could not hold
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,  // permission, read-only file, anything but an ordinary file
  kInvalidDrive = 15,
  kSharingViolation = 32,  // a file another program holds locked (Windows)
  kDiskReadError = 100,
  kDiskWriteError = 101,  // also a short write: a full disk or quota
  kWriteProtected = 150,  // a read-only file system
  kDriveNotReady = 152,   // no medium, no such device
  kWriteFault = 160,
  kReadFault = 161,
  kGeneralFailure = 162,  // other input/output errors
};

// The number "Runtime error NNN" shows.
constexpr int number(DosError error) { return static_cast<int>(error); }

// For test failures and diagnostics: the number and, where known, its meaning.
std::ostream& operator<<(std::ostream& out, DosError error);

// What a system error meant for the operation that met it: the same error
// means a missing file to an open and a missing folder to a create.
enum class Operation { Open, Create, Read, Write, Close };

// The rules each system's map shares, whatever its codes are called:
// a failure with no code is a read that stopped short of what it needed, or
// a write that wrote fewer bytes than asked for;
DosError shortTransfer(Operation operation);
// creating needs only the folder, so when a part is missing the path is;
DosError missingFile(Operation operation);
// a medium that failed under the transfer is the fault a DOS critical error
// would have shown.
DosError mediumFault(Operation operation);


}  // namespace zev::dos
