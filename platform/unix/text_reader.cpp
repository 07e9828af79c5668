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
  host::Descriptor fd;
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
  struct stat info {};
  if (const DosError error = host::openOrdinary(path, O_RDONLY, s.fd, info); error != DosError::kOk) return error;
  s.source.emplace(s.fd.get());
  s.lines.open(*s.source, checkpoint);
  return DosError::kOk;
}

}  // namespace

DosError TextReader::endOfFile(bool& atEnd) { return state_->lines.endOfFile(atEnd); }

DosError TextReader::readLine(std::string& line) { return state_->lines.readLine(line); }

DosError TextReader::nextLinesLongerThan(std::size_t shortest, std::span<std::string_view> lines, std::size_t& got,
                                         bool& atEnd) {
  return state_->lines.nextLinesLongerThan(shortest, lines.data(), lines.size(), got, atEnd);
}

void TextReader::close() {
  state_->lines.close();
  state_->source.reset();
  (void)state_->fd.reset();
}

}  // namespace zev::dos
