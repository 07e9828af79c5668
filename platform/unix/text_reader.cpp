// Reading DOS text files from Unix descriptors.
#include "platform/unix/text_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace zev::dos {

DosError TextReader::State::openAt(const host::HostPath& path, const std::function<void()>& checkpoint) {
  struct stat info {};
  if (const DosError error = host::openOrdinary(path, O_RDONLY, fd, info); error != DosError::kOk) return error;
  source.emplace(fd.get());
  lines.open(*source, checkpoint);
  return DosError::kOk;
}

}  // namespace zev::dos
