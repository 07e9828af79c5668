// DOS names and DOS text files on the host's file system.
//
// Every name the programs open or search goes through here: both separators,
// drive letters, every component looked up without regard to case. Writes
// never lose a file: an append that fails is taken back, and a settings file
// is written whole beside the old one before it replaces it.
//
// The seam between the systems. This header and the pure rules it builds on
// (dos_error, dos_names, dos_wildcard, dos_text) are shared, and so are the
// search for one name (dos_files_common.cpp), the rewrite in place
// (dos_text), and the sequences each system compiles over its own calls
// from a header it includes once: the search for many names and the path
// the open after it takes (dos_files_search.hpp, over FoundFile::State in
// dos_files_found.hpp), the opens of AppendFile and TextReader
// (dos_files_opens.hpp) and the close of a ReplaceFile
// (dos_files_replace.hpp). Each system provides, in its own folder, the
// calls those headers name, the other member functions declared here and
// the definitions of the other State structs (FileSystem's and the file
// classes' own), which hold whatever that system needs (descriptors or
// handles, paths in its own character set), with host::HostPath and
// host::resolveFileName.
// platform/unix/ is one such implementation; a second one follows the same
// comments:
//   - names parse with parseDosName; a missing drive is kInvalidDrive, a name
//     parseDosName refuses or that isFileComponent refuses as the last part
//     of a file to open or create is kPathNotFound;
//   - each component is chosen with CaseInsensitiveChoice among the entries
//     of its directory (the system's own case-insensitive lookup may stand in
//     for it where it picks the same entry);
//   - reading goes through TextLineReader over a BlockSource (given the
//     checkpoint, which it calls before each block), appending starts at
//     appendStart over the file's last kAppendLookBack bytes;
//   - the checkpoint is called before each directory entry a search or a
//     resolution looks at, and may throw: hold no resource outside RAII there;
//   - names are converted between code page 437 and the host's own names
//     where they meet the file system; a host name code page 437 cannot
//     spell matches no DOS name;
//   - a FoundFile carries what the open after a search needs to take the
//     same entry;
//   - failures are the system's errors mapped onto DosError.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos_error.hpp"
#include "platform/dos_names.hpp"

namespace zev::dos {

class FileSystem;

// The calls a written file's fate hangs on, where a test can make the
// system report a failure that a real disk gives only rarely. Each is asked
// inside the wrapper that makes the call, so a call left out is a fault
// left out too.
enum class FileCall {
  kWrite,  // a write of the lines (a settings file's gathered ones, an appended line)
  kSync,   // the flush to the medium (fsync, FlushFileBuffers)
  kClose,  // the close of a written file, which some file systems report errors at
  // One attempt at an append's lock: kSharingViolation is another run
  // holding it; any other failure is a file system that keeps no locks.
  kLock,
  // The create of a settings file's new file beside the old one:
  // kAccessDenied is a folder the user may not write.
  kCreate,
};

// What a search saw of one name, handed to the open that follows it: the
// open takes the very entry the search found, rather than resolving the
// name again and perhaps meeting another entry (a FIFO "NIGHT.bat" beside
// the file "night.BAT" it found); and a create after a search that found
// nothing needs no second pass over the folder. It refers to the file
// system that made it, which must outlive it.
class FoundFile {
 public:
  FoundFile();
  ~FoundFile();
  FoundFile(FoundFile&& other) noexcept;
  FoundFile& operator=(FoundFile&& other) noexcept;

  // The search found an ordinary file.
  bool found() const;

  struct State;

 private:
  friend class FileSystem;

  friend class TextReader;
  friend class AppendFile;
  std::unique_ptr<State> state_;
};

class FileSystem {
 public:
  // Names without a drive and without a leading separator start at
  // `currentDirectory`; drive letters are looked up through `environment`
  // (ZEV_DRIVE_<LETTER> on Unix, where a drive without its variable does
  // not exist).
  explicit FileSystem(std::string currentDirectory = ".",
                      Environment environment = processEnvironment());
  ~FileSystem();
  FileSystem(const FileSystem& other);
  FileSystem& operator=(const FileSystem& other);
  FileSystem(FileSystem&& other) noexcept;
  FileSystem& operator=(FileSystem&& other) noexcept;

  // Called between blocks while a text file made through this file system is
  // read and between directory entries while a name is searched for or
  // resolved, so that a long operation can be ended from outside: it may
  // throw, and every file class then cleans up as its destructor says (no
  // descriptor left open, no temporary file left, an append taken back).
  // Readers take the checkpoint the file system has when they are opened.
  void setCheckpoint(std::function<void()> checkpoint);
  // The checkpoint set, or an empty function; a caller that adds a check of
  // its own keeps calling this one too.
  const std::function<void()>& checkpoint() const;

  // For tests: `fault` is asked by each FileCall of a file opened through
  // this file system from then on; anything but kOk is returned as that
  // call's failure, and the call is not made (a close still lets go of the
  // file, and reports the failure). Empty: no faults.
  void setFaultsForTests(std::function<DosError(FileCall)> fault);
  // For tests: where the random letters of the hidden name a save writes
  // its new file under come from (`count` small letters and digits each
  // time it is asked). Empty: at random.
  void setTemporaryLettersForTests(std::function<std::string(std::size_t count)> letters);

  // The existence search: true when an ordinary file (regular after following
  // links, name not starting with ".") matches `name`. Only the first 79
  // characters take part; "*" and "?" are wildcards in the last component;
  // "*.*" matches every name. Any failure counts as no match.
  bool findFile(std::string_view name) const;
  // The same search, keeping what it saw for the open that follows. Where
  // a name matches several ordinary files without regard to case, `found`
  // takes the exact spelling, otherwise the first in byte order.
  bool findFile(std::string_view name, FoundFile& found) const;
  // Searches for each of `names` (found[i] for names[i]) with one pass over
  // a folder for all the names in it that need one.
  void findFiles(std::span<const std::string_view> names, std::span<FoundFile> found) const;

  // The host path of an existing file or directory named `name`, each
  // component matched without regard to case (exact case preferred).
  DosError resolveExisting(std::string_view name, std::string& hostPath) const;

  // The host path under which `name` is opened or created: existing
  // components as resolveExisting finds them, a missing last component as
  // given. Refuses names DOS could not hold (error 3).
  DosError resolveForCreate(std::string_view name, std::string& hostPath) const;

  struct State;

 private:
  friend class TextReader;
  friend class AppendFile;
  friend class ReplaceFile;
  std::unique_ptr<State> state_;
};

// Every file class below writes and reads only ordinary files: a directory,
// device, FIFO or socket is a file that cannot be opened (error 5), and no
// open ever waits on one. A create never follows a symbolic link: a dangling
// link is a name that cannot be created, and a failed open leaves nothing
// behind.

// Reads a DOS text file line by line in constant memory: a line ends at a
// carriage return (a line feed right after it is skipped), Ctrl-Z ends the
// file, and a line longer than 255 bytes is cut there, the rest skipped.
class TextReader {
 public:
  TextReader();
  ~TextReader();  // closes
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Opens an existing ordinary file for reading.
  DosError open(const FileSystem& fs, std::string_view name);
  // Opens the file a search found (error 2 when it found none).
  DosError open(const FoundFile& found);
  // Sets `atEnd` at the physical end or at a Ctrl-Z; a read failure is
  // returned as its error number. A reader that is not open is at its end.
  DosError endOfFile(bool& atEnd);
  // Reads the next line (the empty text at the end of the file).
  DosError readLine(std::string& line);
  // The next line longer than `shortest` characters, the shorter ones
  // passed over (the empty text at the end of the file).
  DosError readLineLongerThan(std::size_t shortest, std::string& line);
  void close();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// A batch file: created, or opened for appending with an end-of-file mark in
// its last 128 bytes cut away, then written one line at a time (CR LF). A
// failed write takes back all this file's writes, mark included, and so does
// a destruction without close (a file this object created is removed again).
class AppendFile {
 public:
  AppendFile();
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // A new file. A file that already exists under that name is appended to
  // rather than emptied: nothing the probe missed is ever lost.
  DosError create(const FileSystem& fs, std::string_view name);
  DosError openForAppend(const FileSystem& fs, std::string_view name);
  // The same after a search: appending to the file it found, or creating
  // the name it did not find, in the folder it looked in.
  DosError create(const FoundFile& searched);
  DosError openForAppend(const FoundFile& found);
  // After a failure every later write returns the same error.
  DosError writeLine(std::string_view line);
  // Makes the lines durable; a failure here takes them back as well.
  DosError close();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// A settings file rewritten whole. The file replaced is the one a load
// reads under that name (the exact spelling where it is an ordinary file,
// else the first ordinary file in byte order), never a folder, device or
// FIFO. The lines go to a new file beside the old one, which replaces it
// only on close, keeping the old permission bits; the new file then takes
// the name as given, unless another file holds that name by then. Where no
// file can be made beside it (a folder the user may not write) but the old
// file may be written, it is rewritten in place at the close: the old
// contents stay until the new ones are written and synced, and are put back
// on a failure. A read-only file is refused at create (error 5), as DOS
// refuses it.
class ReplaceFile {
 public:
  ReplaceFile();
  ~ReplaceFile();  // an uncommitted new file is removed
  ReplaceFile(const ReplaceFile&) = delete;
  ReplaceFile& operator=(const ReplaceFile&) = delete;

  DosError create(const FileSystem& fs, std::string_view name);
  DosError writeLine(std::string_view line);
  // Writes out, syncs and puts the new file in place of the old; on a
  // failure the old file stays as it was and the new one is removed.
  DosError close();
  // After a successful close: whether the old file was rewritten in place.
  bool rewroteInPlace() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace zev::dos
