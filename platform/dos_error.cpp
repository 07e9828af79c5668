/*
 * Turns failures into DOS error numbers and prints those numbers for diagnostics. The three
 * mapping functions keep no state and choose by operation alone, so a caller must first decide
 * which kind of failure it met.
 */
#include "platform/dos_error.hpp"

#include <ostream>

namespace zev::dos {

std::ostream& operator<<(std::ostream& out, DosError error) {
  out << number(error);
  switch (error) {
    case DosError::kOk: return out << " (no error)";
    case DosError::kFileNotFound: return out << " (file not found)";
    case DosError::kPathNotFound: return out << " (path not found)";
    case DosError::kTooManyOpenFiles: return out << " (too many open files)";
    case DosError::kAccessDenied: return out << " (file access denied)";
    case DosError::kInvalidDrive: return out << " (invalid drive)";
    case DosError::kSharingViolation: return out << " (sharing violation)";
    case DosError::kDiskReadError: return out << " (disk read error)";
    case DosError::kDiskWriteError: return out << " (disk write error)";
    case DosError::kWriteProtected: return out << " (disk is write-protected)";
    case DosError::kDriveNotReady: return out << " (drive not ready)";
    case DosError::kWriteFault: return out << " (device write fault)";
    case DosError::kReadFault: return out << " (device read fault)";
    case DosError::kGeneralFailure: return out << " (hardware failure)";
  }
  // Reached only by a value that matches no enumerator: a DosError cast from 7 prints just "7".
  return out;
}

DosError shortTransfer(Operation operation) {
  if (operation == Operation::Read) return DosError::kDiskReadError;
  // Close counts as a write, since a system may report unwritten data only then; both give 101.
  if (operation == Operation::Write || operation == Operation::Close) return DosError::kDiskWriteError;
  return DosError::kGeneralFailure;
}

// A missing name gives 3 for Create and 2 for every other operation, not just Open.
DosError missingFile(Operation operation) {
  return operation == Operation::Create ? DosError::kPathNotFound : DosError::kFileNotFound;
}

// Splits operations as shortTransfer does, but yields 161 or 160 instead of 100 or 101; Open and
// Create get 162 in both.
DosError mediumFault(Operation operation) {
  if (operation == Operation::Read) return DosError::kReadFault;
  if (operation == Operation::Write || operation == Operation::Close) return DosError::kWriteFault;
  return DosError::kGeneralFailure;
}

}  // namespace zev::dos
