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
  OpenedTextLines lines;
};

TextReader::TextReader() : state_(std::make_unique<State>()) {}

TextReader::~TextReader() { close(); }

namespace {

DosError openForReading(const std::string& path, const std::function<void()>& checkpoint, TextReader::State& s);

}  // namespace

DosError TextReader::open(const FileSystem& fs, std::string_view name) {
  close();
  std::string path;
  if (const DosError error = host::resolveFileName(*fs.state_, name, true, path); error != DosError::kOk)
    return error;
  return openForReading(path, fs.state_->checkpoint, *state_);
}

DosError TextReader::open(const FoundFile& found) {
  close();
  std::string path;
  if (const DosError error = FoundFile::State::openPath(found.state_.get(), true, path); error != DosError::kOk) return error;
  return openForReading(path, found.state_->fs->checkpoint, *state_);
}

namespace {

DosError openForReading(const std::string& path, const std::function<void()>& checkpoint, TextReader::State& s) {
  int fd = -1;
  struct stat info {};
  if (const DosError error = host::openOrdinary(path, O_RDONLY, fd, info); error != DosError::kOk) return error;
  s.fd = fd;
  s.source.emplace(fd);
  s.lines.open(*s.source, checkpoint);
  return DosError::kOk;
}

}  // namespace

DosError TextReader::endOfFile(bool& atEnd) { return state_->lines.endOfFile(atEnd); }

DosError TextReader::readLine(std::string& line) { return state_->lines.readLine(line); }

void TextReader::close() {
  state_->lines.close();
  state_->source.reset();
  if (state_->fd >= 0) ::close(state_->fd);
  state_->fd = -1;
}

}  // namespace zev::dos
