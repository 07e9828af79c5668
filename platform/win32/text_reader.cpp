// Reading DOS text files from Windows file handles.
#include <optional>

#include "platform/dos_files.hpp"
#include "platform/dos_text.hpp"
#include "platform/win32/host_files.hpp"

namespace zev::dos {

struct TextReader::State {
  host::Handle file;
  std::optional<host::HandleSource> source;
  OpenedTextLines lines;
};

TextReader::TextReader() : state_(std::make_unique<State>()) {}

TextReader::~TextReader() { close(); }

namespace {

DosError openForReading(const std::wstring& path, const std::function<void()>& checkpoint, TextReader::State& s) {
  // Others may go on reading and writing it, as with a DOS open that denies
  // nothing; a program that holds it shut out makes this a sharing error.
  host::Handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.isOpen()) return lastError(Operation::Open);
  BY_HANDLE_FILE_INFORMATION info{};
  if (const DosError error = host::checkDiskFile(file.get(), info); error != DosError::kOk) return error;
  s.file = std::move(file);
  s.source.emplace(s.file.get());
  s.lines.open(*s.source, checkpoint);
  return DosError::kOk;
}

}  // namespace

DosError TextReader::open(const FileSystem& fs, std::string_view name) {
  close();
  std::wstring path;
  if (const DosError error = host::resolveFileName(*fs.state_, name, true, path); error != DosError::kOk)
    return error;
  return openForReading(path, fs.state_->checkpoint, *state_);
}

DosError TextReader::open(const FoundFile& found) {
  close();
  std::wstring path;
  if (!found.state_) return DosError::kFileNotFound;
  if (const DosError error = found.state_->openPath(true, path); error != DosError::kOk) return error;
  return openForReading(path, found.state_->fs->checkpoint, *state_);
}

DosError TextReader::endOfFile(bool& atEnd) { return state_->lines.endOfFile(atEnd); }

DosError TextReader::readLine(std::string& line) { return state_->lines.readLine(line); }

DosError TextReader::nextLinesLongerThan(std::size_t shortest, std::span<std::string_view> lines, std::size_t& got,
                                         bool& atEnd) {
  return state_->lines.nextLinesLongerThan(shortest, lines.data(), lines.size(), got, atEnd);
}

void TextReader::close() {
  state_->lines.close();
  state_->source.reset();
  state_->file.reset();
}

}  // namespace zev::dos
