// Creating and appending to batch files on Unix, locked against other
// runs, with a failed append taken back.
#include "platform/unix/append_file.hpp"
// The shared opens, over the State definitions above.
#include "platform/dos_files_opens.hpp"

namespace zev::dos {

DosError AppendFile::State::openExisting(const std::string& path) {
  struct stat info {};
  if (const DosError error = host::openOrdinary(path, O_RDWR, fd, info); error != DosError::kOk) return error;
  if (host::isReadOnly(info)) return DosError::kAccessDenied;
  return lines.start(false);
}

DosError AppendFile::State::createAt(const std::string& path) {
  // A run that made the file and took it back removes it while another
  // waits for it; the waiting one then tries again, from the create. A few
  // rounds are plenty: each needs a run whose line failed.
  for (int round = 0;; ++round) {
    // O_EXCL: a symbolic link under the name, dangling or not, is never
    // followed to create a file somewhere else.
    fd = host::openFile(path, O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd.isOpen()) {
      createdPath = path;
      return lines.start(true);
    }
    if (errno != EEXIST) return fromErrno(errno, Operation::Create);
    // Already there (the probe missed it, or it appeared since): appending
    // keeps what it holds, where emptying it would lose it. A dangling link
    // is a name that cannot be created.
    const DosError error = openExisting(path);
    if (!vanished) return error == DosError::kFileNotFound ? DosError::kAccessDenied : error;
    reset();
    if (round == 3) return DosError::kAccessDenied;
  }
}

}  // namespace zev::dos
