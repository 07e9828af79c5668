// A stand-in for the Windows DOS file layer, only so that both programs link
// and run until that layer is written: names go to the file system as given
// (converted from code page 437), through the standard library alone. No
// drive rules, attributes, device names, sharing errors or write-through;
// the real layer replaces this file whole.
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/cp437.hpp"
#include "platform/dos_files.hpp"
#include "platform/dos_text.hpp"
#include "platform/dos_wildcard.hpp"

namespace zev::dos {

namespace fs = std::filesystem;

// What a FileSystem knows, and what TextReader, AppendFile and ReplaceFile reach into through
// `fs.state_` when they open a name. Relative names hang from `currentDirectory`; an empty
// `checkpoint` means there is nothing to call.
struct FileSystem::State {
  std::string currentDirectory;
  Environment environment;
  std::function<void()> checkpoint;

  // Widens the name byte by byte, turning "/" into "\". The cast to an unsigned byte comes first
  // because a plain char may be signed: 0x82 would otherwise be negative, pass the test for ASCII
  // and miss the code page table.
  fs::path hostPath(std::string_view name) const {
    std::wstring wide;
    for (const char c : name) {
      const auto byte = static_cast<std::uint8_t>(c);
      wide += c == '/' ? L'\\'
              : byte < 0x80 ? static_cast<wchar_t>(byte)
                            : static_cast<wchar_t>(cp437::toUnicode(byte));
    }
    // A name with a drive or a leading separator stands by itself; others are joined to the
    // current folder, so "SUB/A.TXT" in "C:\WORK" becomes "C:\WORK\SUB\A.TXT".
    const fs::path path(wide);
    return path.has_root_name() || path.has_root_directory() ? path
                                                             : fs::path(currentDirectory) / path;
  }
};

namespace {

// A directory entry's name in code page 437; nothing when it cannot be spelt.
std::optional<std::string> dosNameOf(const fs::path& name) {
  std::string dos;
  for (const wchar_t c : name.wstring()) {
    const auto byte = cp437::fromUnicode(static_cast<char32_t>(c));
    // One character without a byte gives up the whole name, so that findFile passes over the entry
    // instead of matching a pattern against a mutilated name.
    if (!byte) return std::nullopt;
    dos += static_cast<char>(*byte);
  }
  return dos;
}

// Links are followed, and a path that cannot be queried counts as not ordinary, since the error
// code form does not throw. A name with a leading dot is refused even when it is a regular file,
// for searches and for opening alike.
bool isOrdinary(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && !path.filename().wstring().starts_with(L".");
}

// Read-only here means that the owner's write permission is missing. If the status cannot be read
// the answer is false, and the caller finds out by its own later steps.
bool isReadOnly(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  return !ec && (status.permissions() & fs::perms::owner_write) == fs::perms::none;
}

// Lets a TextLineReader draw blocks from an ifstream. It only borrows the stream, which must
// outlive it.
class StreamSource : public BlockSource {
 public:
  explicit StreamSource(std::ifstream& in) : in_(in) {}
  DosError read(char* into, std::size_t capacity, std::size_t& got) override {
    in_.read(into, static_cast<std::streamsize>(capacity));
    got = static_cast<std::size_t>(in_.gcount());
    if (in_.bad()) return DosError::kDiskReadError;
    // A short last block sets both bits although it is no error. With 100 bytes left and a
    // capacity of 512, `got` is 100 and the result is kOk; the bits are cleared so that the next
    // call asks the stream again and reports 0 bytes, which is how the end shows.
    in_.clear(in_.rdstate() & ~(std::ios::failbit | std::ios::eofbit));
    return DosError::kOk;
  }

 private:
  std::ifstream& in_;
};

}  // namespace

FileSystem::FileSystem(std::string currentDirectory, Environment environment)
    : state_(std::make_unique<State>(State{std::move(currentDirectory), std::move(environment), {}})) {}
FileSystem::~FileSystem() = default;
// Copies the State itself, not the pointer, so a checkpoint set on one copy leaves the other
// alone. The source must still own a State, which a moved-from object does not.
FileSystem::FileSystem(const FileSystem& other) : state_(std::make_unique<State>(*other.state_)) {}
FileSystem& FileSystem::operator=(const FileSystem& other) {
  *state_ = *other.state_;
  return *this;
}
FileSystem::FileSystem(FileSystem&& other) noexcept = default;
FileSystem& FileSystem::operator=(FileSystem&& other) noexcept = default;

void FileSystem::setCheckpoint(std::function<void()> checkpoint) {
  state_->checkpoint = std::move(checkpoint);
}

// Without a wildcard this is one query. With one, the name is split after its last separator or
// colon and the folder is read: "C:\BAT\*.BAT" has its cut at 6, giving the folder "C:\BAT\" and
// the pattern "*.BAT".
bool FileSystem::findFile(std::string_view name) const {
  name = searchedPart(name);
  const std::size_t cut = name.find_last_of("\\/:");
  const std::string_view last = cut == std::string_view::npos ? name : name.substr(cut + 1);
  if (!hasWildcard(last)) return isOrdinary(state_->hostPath(name));
  // The separator stays with the folder part, so "\*.BAT" searches the root and not an empty path.
  // A bare pattern searches ".", which hostPath joins to the current folder.
  const fs::path directory =
      state_->hostPath(cut == std::string_view::npos ? std::string_view(".") : name.substr(0, cut + 1));
  std::error_code ec;
  // A folder that cannot be opened yields no entries, and an error while stepping ends the loop;
  // both come out as not found.
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    if (state_->checkpoint) state_->checkpoint();
    const auto entry = dosNameOf(it->path().filename());
    // The pattern is tried before isOrdinary, so the file system is asked only about entries whose
    // name already fits.
    if (entry && matchesWildcard(last, *entry) && isOrdinary(it->path())) return true;
  }
  return false;
}

// Asks only for existence, so a folder resolves as well, unlike in findFile. `hostPath` is left
// untouched on failure.
DosError FileSystem::resolveExisting(std::string_view name, std::string& hostPath) const {
  const fs::path path = state_->hostPath(name);
  std::error_code ec;
  if (!fs::exists(path, ec)) return DosError::kFileNotFound;
  hostPath = path.string();
  return DosError::kOk;
}

DosError FileSystem::resolveForCreate(std::string_view name, std::string& hostPath) const {
  hostPath = state_->hostPath(name).string();
  return DosError::kOk;
}

// The order of the members matters: `source` binds to `in`, and destruction runs backwards, so
// `lines` goes while the source and stream it was given still exist. A null `lines` means that no
// file is open.
struct TextReader::State {
  std::ifstream in;
  StreamSource source{in};
  std::unique_ptr<TextLineReader> lines;
};

TextReader::TextReader() : state_(std::make_unique<State>()) {}
TextReader::~TextReader() = default;

DosError TextReader::open(const FileSystem& fs, std::string_view name) {
  const fs::path path = fs.state_->hostPath(name);
  if (!isOrdinary(path)) return DosError::kFileNotFound;
  // Binary mode hands the bytes on unchanged, so line ends and any end mark are left to the
  // TextLineReader. A file that passed isOrdinary but does not open is reported as access denied.
  state_->in.open(path, std::ios::binary);
  if (!state_->in.is_open()) return DosError::kAccessDenied;
  state_->lines = std::make_unique<TextLineReader>(state_->source, TextLineReader::kDefaultBlockSize,
                                                   fs.state_->checkpoint);
  return DosError::kOk;
}

// With no file open the reader is at its end, so a loop that reads until then stops at once;
// readLine likewise gives an empty line and no error.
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
  state_->in.close();
}

struct AppendFile::State {
  std::ofstream out;
  DosError failed = DosError::kOk;
};

AppendFile::AppendFile() : state_(std::make_unique<State>()) {}
AppendFile::~AppendFile() = default;

// An existing file is not emptied: it goes to openForAppend and keeps its contents. Only a name
// that is not there yet is created here.
DosError AppendFile::create(const FileSystem& fs, std::string_view name) {
  const fs::path path = fs.state_->hostPath(name);
  std::error_code ec;
  if (fs::exists(path, ec)) return openForAppend(fs, name);
  state_->out.open(path, std::ios::binary);
  return state_->out.is_open() ? DosError::kOk : DosError::kPathNotFound;
}

// Looks at the end of the file, cuts off what appendStart does not keep, and only then opens for
// appending, so that the first new line lands right after the kept text.
DosError AppendFile::openForAppend(const FileSystem& fs, std::string_view name) {
  const fs::path path = fs.state_->hostPath(name);
  if (!isOrdinary(path)) return DosError::kFileNotFound;
  if (isReadOnly(path)) return DosError::kAccessDenied;
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return DosError::kAccessDenied;
  // The test keeps the unsigned subtraction from wrapping on a file shorter than the look-back,
  // which is read from 0. If the look-back were 128, a file of 1000 bytes would be read from 872.
  const std::uintmax_t start = size > kAppendLookBack ? size - kAppendLookBack : 0;
  std::string last(static_cast<std::size_t>(size - start), '\0');
  {
    // The inner scope closes this stream before the file is resized and opened again.
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(start));
    in.read(last.data(), static_cast<std::streamsize>(last.size()));
  }
  const std::size_t cut = appendStart(last);
  // `cut` counts from `start`, not from the beginning of the file: with `start` 872 and `cut` 127
  // the file is cut to 999 bytes.
  if (cut < last.size()) fs::resize_file(path, start + cut, ec);
  state_->out.open(path, std::ios::binary | std::ios::app);
  return state_->out.is_open() ? DosError::kOk : DosError::kAccessDenied;
}

DosError AppendFile::writeLine(std::string_view line) {
  // The first failure sticks: later lines are not written and get the same error, so no line can
  // follow a gap.
  if (state_->failed != DosError::kOk) return state_->failed;
  state_->out.write(line.data(), static_cast<std::streamsize>(line.size()));
  state_->out.write("\r\n", 2);
  // Flushed per line, so that a failed write is reported for the line that caused it and not for a
  // later one.
  state_->out.flush();
  if (!state_->out) state_->failed = DosError::kDiskWriteError;
  return state_->failed;
}

DosError AppendFile::close() {
  state_->out.close();
  return state_->out ? state_->failed : DosError::kDiskWriteError;
}

// Owns the temporary file until close() has renamed it. Destroying the State before that removes
// the temporary and leaves the target as it was.
struct ReplaceFile::State {
  fs::path target;
  fs::path temporary;
  std::ofstream out;
  bool committed = false;

  ~State() {
    // Closed first, because Windows does not remove a file that this stream still holds open. An
    // empty `temporary` means create() never chose one.
    if (out.is_open()) out.close();
    if (!committed && !temporary.empty()) {
      std::error_code ec;
      fs::remove(temporary, ec);
    }
  }
};

ReplaceFile::ReplaceFile() : state_(std::make_unique<State>()) {}
ReplaceFile::~ReplaceFile() = default;

DosError ReplaceFile::create(const FileSystem& fs, std::string_view name) {
  state_->target = fs.state_->hostPath(name);
  std::error_code ec;
  if (fs::exists(state_->target, ec) && isReadOnly(state_->target)) return DosError::kAccessDenied;
  state_->temporary = state_->target;
  // Appended to the whole name, so NIGHT.BAT is written as NIGHT.BAT.$$$ in the same folder and
  // the later rename stays on one volume. A leftover of that name is truncated.
  state_->temporary += L".$$$";
  state_->out.open(state_->temporary, std::ios::binary | std::ios::trunc);
  return state_->out.is_open() ? DosError::kOk : DosError::kPathNotFound;
}

// Nothing is flushed here, so a write error may surface only in close(), whose result has to be
// checked too.
DosError ReplaceFile::writeLine(std::string_view line) {
  state_->out.write(line.data(), static_cast<std::streamsize>(line.size()));
  state_->out.write("\r\n", 2);
  return state_->out ? DosError::kOk : DosError::kDiskWriteError;
}

// The stream is closed and checked before the rename, since closing writes out the last buffered
// bytes; an incomplete file thus never replaces the target. The rename takes the place of an
// existing target. After a failure `committed` stays false and the temporary goes with the State.
DosError ReplaceFile::close() {
  state_->out.close();
  if (!state_->out) return DosError::kDiskWriteError;
  std::error_code ec;
  fs::rename(state_->temporary, state_->target, ec);
  if (ec) return DosError::kAccessDenied;
  state_->committed = true;
  return DosError::kOk;
}

}  // namespace zev::dos
