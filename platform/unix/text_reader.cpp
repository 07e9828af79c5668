// Reading DOS text files from Unix descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/dos_files.hpp"
#include "platform/dos_text.hpp"
#include "platform/unix/host_files.hpp"

namespace zev::dos {

struct TextReader::State {
  int fd = -1;
  std::optional<host::DescriptorSource> source;
  std::optional<TextLineReader> lines;
};

TextReader::TextReader() : state_(std::make_unique<State>()) {}

TextReader::~TextReader() { close(); }

DosError TextReader::open(const FileSystem& fs, std::string_view name) {
  close();
  std::string path;
  if (const DosError error = host::resolveFileName(*fs.state_, name, true, path); error != DosError::kOk)
    return error;
  // O_NONBLOCK so that a FIFO cannot hang the open; reads block again below.
  const int fd = host::openFile(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return fromErrno(errno, Operation::Open);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    const DosError error = S_ISDIR(info.st_mode) ? DosError::kAccessDenied : fromErrno(errno, Operation::Open);
    ::close(fd);
    return error;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  state_->fd = fd;
  state_->source.emplace(fd);
  state_->lines.emplace(*state_->source, TextLineReader::kDefaultBlockSize, fs.state_->checkpoint);
  return DosError::kOk;
}

DosError TextReader::endOfFile(bool& atEnd) {
  if (!state_->lines) {
    atEnd = true;
    return DosError::kOk;
  }
  return state_->lines->endOfFile(atEnd);
}

DosError TextReader::readLine(std::string& line) {
  if (!state_->lines) {
    line.clear();
    return DosError::kOk;
  }
  return state_->lines->readLine(line);
}

void TextReader::close() {
  state_->lines.reset();
  state_->source.reset();
  if (state_->fd >= 0) ::close(state_->fd);
  state_->fd = -1;
}

}  // namespace zev::dos
