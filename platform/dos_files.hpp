// DOS names and DOS text files on a case-sensitive Unix file system.
//
// Every name the programs open or search goes through here: both separators,
// drive letters mapped by ZEV_DRIVE_<LETTER>, every component looked up without
// regard to case. Writes never lose a file: an append that fails is taken back,
// and a settings file is written whole beside the old one before it replaces it.
//
// Operations return 0 on success or a DOS error number (see DosError).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zev::dos {

enum DosError : int {
  kOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,  // also a name too long, or one DOS could not hold
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,  // permission, read-only file, a directory where a file belongs
  kInvalidDrive = 15,
  kDiskReadError = 100,
  kDiskWriteError = 101,  // also a short write: a full disk or quota
  kWriteProtected = 150,  // a read-only file system
  kDriveNotReady = 152,   // no medium, no such device
  kWriteFault = 160,
  kReadFault = 161,
  kGeneralFailure = 162,  // other input/output errors
};

// What an errno meant for the operation that met it.
enum class Operation { Open, Create, Read, Write, Close, Search };
int fromErrno(int errnoValue, Operation operation);

// Looks up an environment variable (ZEV_DRIVE_C and the like).
using Environment = std::function<std::optional<std::string>(const std::string& name)>;
Environment processEnvironment();

class FileSystem {
 public:
  // Names without a drive and without a leading separator start at
  // `currentDirectory`; drive letters are looked up through `environment`.
  explicit FileSystem(std::string currentDirectory = ".",
                      Environment environment = processEnvironment());

  // The existence search: true when an ordinary file (regular after following
  // links, name not starting with ".") matches `name`. Only the first 79
  // characters take part; "*" and "?" are wildcards in the last component;
  // "*.*" matches every name. Any failure counts as no match.
  bool findFile(std::string_view name) const;

  // The host path of an existing file or directory named `name`, each
  // component matched without regard to case (exact case preferred).
  int resolveExisting(std::string_view name, std::string& hostPath) const;

  // The host path under which `name` is opened or created: existing
  // components as resolveExisting finds them, a missing last component as
  // given. Refuses names DOS could not hold (error 3).
  int resolveForCreate(std::string_view name, std::string& hostPath) const;

  const std::string& currentDirectory() const { return currentDirectory_; }

 private:
  // Takes the drive or the leading separator off `name` and sets `base` to
  // the host directory the rest of it starts from.
  int locateStart(std::string_view& name, std::string& base) const;
  friend struct FileSystemAccess;

  std::string currentDirectory_;
  Environment environment_;
};

// Reads a DOS text file line by line in constant memory: a line ends at a
// carriage return (a line feed right after it is skipped), Ctrl-Z ends the
// file, and a line longer than 255 bytes is cut there, the rest skipped.
class TextReader {
 public:
  TextReader();
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  int open(const FileSystem& fs, std::string_view name);
  // Sets `atEnd` at the physical end or at a Ctrl-Z; a read failure is
  // returned as its error number.
  int endOfFile(bool& atEnd);
  // Reads the next line (the empty text at the end of the file).
  int readLine(std::string& line);
  void close();

 private:
  struct State;
  State* state_;
};

// A batch file: created, or opened for appending with an end-of-file mark in
// its last 128 bytes cut away, then written one line at a time (CR LF). A
// failed write takes back all this file's writes, mark included.
class AppendFile {
 public:
  AppendFile();
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // A new file. A file that already exists under that name is appended to
  // rather than emptied: nothing the probe missed is ever lost.
  int create(const FileSystem& fs, std::string_view name);
  int openForAppend(const FileSystem& fs, std::string_view name);
  int writeLine(std::string_view line);
  int close();

 private:
  int openExisting(const std::string& hostPath, int flags);

  struct State;
  State* state_;
};

// A settings file rewritten whole: the lines go to a new file beside the old
// one, which replaces it only on close, keeping the old permission bits. A
// read-only file is refused at create (error 5), as DOS refuses it.
class ReplaceFile {
 public:
  ReplaceFile();
  ~ReplaceFile();  // an uncommitted new file is removed
  ReplaceFile(const ReplaceFile&) = delete;
  ReplaceFile& operator=(const ReplaceFile&) = delete;

  int create(const FileSystem& fs, std::string_view name);
  int writeLine(std::string_view line);
  // Writes out, syncs and puts the new file in place of the old.
  int close();

 private:
  struct State;
  State* state_;
};

}  // namespace zev::dos
