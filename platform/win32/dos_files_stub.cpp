// A stand-in for the Windows DOS file layer, only so that both programs link
// and run until that layer is written: names go to the file system as given
// (converted from code page 437), through the standard library alone. No
// drive mapping, attributes, device names, write-through or rollback beyond
// the basics; the real layer replaces this file whole.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/cp437.hpp"
#include "platform/dos_files.hpp"
#include "platform/dos_wildcard.hpp"

namespace zev::dos {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSearchLength = 79;
constexpr std::size_t kMaxLine = 255;
constexpr std::uintmax_t kAppendLookBack = 128;
constexpr char kEndOfFileMark = 26;

fs::path hostPathOf(const std::string& base, std::string_view name) {
  std::wstring wide;
  for (const char c : name) {
    const auto byte = static_cast<std::uint8_t>(c);
    wide += c == '/' ? L'\\' : byte < 0x80 ? static_cast<wchar_t>(byte)
                                           : static_cast<wchar_t>(cp437::toUnicode(byte));
  }
  const fs::path path(wide);
  return path.is_absolute() || path.has_root_name() || path.has_root_directory()
             ? path
             : fs::path(base) / path;
}

// A directory entry's name in code page 437; nothing when it cannot be spelt.
std::optional<std::string> dosNameOf(const fs::path& name) {
  std::string dos;
  for (const wchar_t c : name.wstring()) {
    const auto byte = cp437::fromUnicode(static_cast<char32_t>(c));
    if (!byte) return std::nullopt;
    dos += static_cast<char>(*byte);
  }
  return dos;
}

bool isOrdinary(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && !path.filename().wstring().starts_with(L".");
}

bool isReadOnly(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  return !ec && (status.permissions() & fs::perms::owner_write) == fs::perms::none;
}

}  // namespace

int fromErrno(int errnoValue, Operation operation) {
  if (errnoValue == 0 && operation == Operation::Read) return kDiskReadError;
  if (errnoValue == 0) return kDiskWriteError;
  return kGeneralFailure;
}

Environment processEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

FileSystem::FileSystem(std::string currentDirectory, Environment environment)
    : currentDirectory_(std::move(currentDirectory)), environment_(std::move(environment)) {}

bool FileSystem::findFile(std::string_view name) const {
  name = name.substr(0, kSearchLength);
  const std::size_t cut = name.find_last_of("\\/:");
  const std::string_view last = cut == std::string_view::npos ? name : name.substr(cut + 1);
  if (!hasWildcard(last)) return isOrdinary(hostPathOf(currentDirectory_, name));
  const fs::path directory = hostPathOf(
      currentDirectory_, cut == std::string_view::npos ? std::string_view(".") : name.substr(0, cut + 1));
  std::error_code ec;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    const auto entry = dosNameOf(it->path().filename());
    if (entry && matchesWildcard(last, *entry) && isOrdinary(it->path())) return true;
  }
  return false;
}

int FileSystem::resolveExisting(std::string_view name, std::string& hostPath) const {
  const fs::path path = hostPathOf(currentDirectory_, name);
  std::error_code ec;
  if (!fs::exists(path, ec)) return kFileNotFound;
  hostPath = path.string();
  return kOk;
}

int FileSystem::resolveForCreate(std::string_view name, std::string& hostPath) const {
  hostPath = hostPathOf(currentDirectory_, name).string();
  return kOk;
}

struct TextReader::State {
  std::ifstream in;
};

TextReader::TextReader() : state_(new State) {}
TextReader::~TextReader() { delete state_; }

int TextReader::open(const FileSystem& fs, std::string_view name) {
  const fs::path path = hostPathOf(fs.currentDirectory(), name);
  if (!isOrdinary(path)) return kFileNotFound;
  state_->in.open(path, std::ios::binary);
  return state_->in.is_open() ? kOk : kAccessDenied;
}

int TextReader::endOfFile(bool& atEnd) {
  const int next = state_->in.is_open() ? state_->in.peek() : EOF;
  atEnd = next == EOF || next == kEndOfFileMark;
  return kOk;
}

int TextReader::readLine(std::string& line) {
  line.clear();
  std::istream& in = state_->in;
  for (int c = in.peek(); c != EOF && c != kEndOfFileMark; c = in.peek()) {
    in.get();
    if (c == '\r') {
      if (in.peek() == '\n') in.get();
      break;
    }
    if (line.size() < kMaxLine) line += static_cast<char>(c);
  }
  in.clear(in.rdstate() & ~std::ios::failbit);
  return kOk;
}

void TextReader::close() { state_->in.close(); }

struct AppendFile::State {
  std::ofstream out;
};

AppendFile::AppendFile() : state_(new State) {}
AppendFile::~AppendFile() { delete state_; }

int AppendFile::create(const FileSystem& fs, std::string_view name) {
  const fs::path path = hostPathOf(fs.currentDirectory(), name);
  std::error_code ec;
  if (fs::exists(path, ec)) return openForAppend(fs, name);
  state_->out.open(path, std::ios::binary);
  return state_->out.is_open() ? kOk : kPathNotFound;
}

int AppendFile::openForAppend(const FileSystem& fs, std::string_view name) {
  const fs::path path = hostPathOf(fs.currentDirectory(), name);
  if (!isOrdinary(path)) return kFileNotFound;
  if (isReadOnly(path)) return kAccessDenied;
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return kAccessDenied;
  const std::uintmax_t start = size > kAppendLookBack ? size - kAppendLookBack : 0;
  {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(start));
    for (std::uintmax_t at = start; at < size; ++at) {
      if (in.get() == kEndOfFileMark) {
        fs::resize_file(path, at, ec);
        break;
      }
    }
  }
  state_->out.open(path, std::ios::binary | std::ios::app);
  return state_->out.is_open() ? kOk : kAccessDenied;
}

int AppendFile::writeLine(std::string_view line) {
  state_->out.write(line.data(), static_cast<std::streamsize>(line.size()));
  state_->out.write("\r\n", 2);
  state_->out.flush();
  return state_->out ? kOk : kDiskWriteError;
}

int AppendFile::close() {
  state_->out.close();
  return state_->out ? kOk : kDiskWriteError;
}

struct ReplaceFile::State {
  fs::path target;
  fs::path temporary;
  std::ofstream out;
  bool committed = false;
};

ReplaceFile::ReplaceFile() : state_(new State) {}

ReplaceFile::~ReplaceFile() {
  if (state_->out.is_open()) state_->out.close();
  if (!state_->committed && !state_->temporary.empty()) {
    std::error_code ec;
    fs::remove(state_->temporary, ec);
  }
  delete state_;
}

int ReplaceFile::create(const FileSystem& fs, std::string_view name) {
  state_->target = hostPathOf(fs.currentDirectory(), name);
  std::error_code ec;
  if (fs::exists(state_->target, ec) && isReadOnly(state_->target)) return kAccessDenied;
  state_->temporary = state_->target;
  state_->temporary += L".$$$";
  state_->out.open(state_->temporary, std::ios::binary | std::ios::trunc);
  return state_->out.is_open() ? kOk : kPathNotFound;
}

int ReplaceFile::writeLine(std::string_view line) {
  state_->out.write(line.data(), static_cast<std::streamsize>(line.size()));
  state_->out.write("\r\n", 2);
  return state_->out ? kOk : kDiskWriteError;
}

int ReplaceFile::close() {
  state_->out.close();
  if (!state_->out) return kDiskWriteError;
  std::error_code ec;
  fs::rename(state_->temporary, state_->target, ec);
  if (ec) return kAccessDenied;
  state_->committed = true;
  return kOk;
}

}  // namespace zev::dos
