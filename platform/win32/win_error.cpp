// Windows error codes as the DOS error numbers a DOS program would have met.
#include "platform/win32/host_files.hpp"

namespace zev::dos {

namespace {

// Codes that not every SDK's headers name.
constexpr DWORD kVirusInfected = 225;
// These serve as case labels below, so each must stay a constant expression and differ from every
// other code in the switch, or the build fails.
constexpr DWORD kVirusDeleted = 226;
constexpr DWORD kDeviceHardwareError = 483;
constexpr DWORD kFileSystemLimitation = 665;
constexpr DWORD kDiskQuotaExceeded = 1295;

}  // namespace

// The operation matters for three groups only: no code, a missing file, and medium faults. Every
// other code gives the same DOS error whatever was being done.
DosError fromWin32(DWORD code, Operation operation) {
  switch (code) {
    case ERROR_SUCCESS:  // no code
      return shortTransfer(operation);
    case ERROR_FILE_NOT_FOUND:
      return missingFile(operation);
    // Malformed and over-long names share the answer for a missing folder, so a caller cannot tell
    // them apart afterwards.
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_CANT_RESOLVE_FILENAME:
    case ERROR_INVALID_REPARSE_DATA:
      return DosError::kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return DosError::kTooManyOpenFiles;
    // A name already taken and a move across volumes end here too, not just missing rights.
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_ACCESS:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_CANNOT_MAKE:  // a full root folder, as DOS reported it
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_DELETE_PENDING:
    case ERROR_USER_MAPPED_FILE:
    case kVirusInfected:
    case kVirusDeleted:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
    case ERROR_NOT_SAME_DEVICE:
      return DosError::kAccessDenied;
    case ERROR_INVALID_DRIVE:
      return DosError::kInvalidDrive;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:  // a range another program locked
    case ERROR_SHARING_BUFFER_EXCEEDED:
      return DosError::kSharingViolation;
    // Quota and file-size limits count as a full disk, even when the volume itself has room.
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case kDiskQuotaExceeded:
    case ERROR_FILE_TOO_LARGE:
    case kFileSystemLimitation:
      return DosError::kDiskWriteError;
    case ERROR_WRITE_PROTECT:
      return DosError::kWriteProtected;
    case ERROR_NOT_READY:
    case ERROR_BAD_UNIT:
    case ERROR_NO_MEDIA_IN_DRIVE:
    case ERROR_UNRECOGNIZED_VOLUME:
    case ERROR_UNRECOGNIZED_MEDIA:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_BAD_DEVICE:
    case ERROR_NOT_DOS_DISK:
      return DosError::kDriveNotReady;
    // This code and the read fault below name their own direction, so the operation is not
    // consulted.
    case ERROR_WRITE_FAULT:
      return DosError::kWriteFault;
    case ERROR_READ_FAULT:
      return DosError::kReadFault;
    case ERROR_GEN_FAILURE:
      return DosError::kGeneralFailure;
    // These say that the medium or the connection failed, but not whether during a read or a
    // write; the operation has to settle that.
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_IO_DEVICE:
    case kDeviceHardwareError:
    case ERROR_FILE_CORRUPT:
    case ERROR_DISK_CORRUPT:
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
      return mediumFault(operation);
    // A code not listed above still yields an error, never success.
    default:
      return DosError::kGeneralFailure;
  }
}

}  // namespace zev::dos
