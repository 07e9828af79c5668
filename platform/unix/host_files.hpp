// The Unix side of the file layer, shared by its files: the state behind
// FileSystem, name resolution on the host, and small system-call wrappers
// that retry on EINTR and report DOS error numbers.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/dos_error.hpp"
#include "platform/dos_files.hpp"
#include "platform/dos_text.hpp"
#include "platform/unix/host_names.hpp"

namespace zev::dos {

struct FileSystem::State {
  std::string currentDirectory;
  Environment environment;
  std::function<void()> checkpoint;
  std::function<DosError(FileCall)> fault;  // tests only
  // Where the letters of a new file's hidden name come from; empty: at
  // random. Tests only.
  std::function<std::string(std::size_t count)> temporaryLetters;
  host::HostNames names;

  // Between blocks and between directory entries; it may throw.
  void check() const {
    if (checkpoint) checkpoint();
  }
  DosError faultAt(FileCall call) const { return fault ? fault(call) : DosError::kOk; }
};

// errno values as C and POSIX define them; names that only some systems have
// (EDQUOT, Linux's ENOMEDIUM) are looked at only where they exist.
DosError fromErrno(int errnoValue, Operation operation);

namespace host {
// A path as this system's calls take it.
using HostPath = std::string;
}  // namespace host

}  // namespace zev::dos

#include "platform/dos_files_found.hpp"

namespace zev::dos {

namespace host {

// The host path of a file to open or create: every directory component must
// exist; the last one is an existing entry when one matches, or as given.
// `mustExist` refuses a missing last component with error 2.
DosError resolveFileName(const FileSystem::State& fs, std::string_view name, bool mustExist,
                         std::string& hostPath);

// A descriptor closed by its destructor, as the Windows side holds its
// handles: a checkpoint that throws between an open and a close never leaks
// one.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { (void)reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      (void)reset();
      fd_ = other.release();
    }
    return *this;
  }

  bool isOpen() const { return fd_ >= 0; }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes; 0, or the errno of a close that failed. The descriptor is gone
  // either way (EINTR included: retrying a close may close another's).
  int reset();

 private:
  int fd_ = -1;
};

// Where a settings file named `name` is written: in `dir` (ending with
// '/') under `given`, its last component as given, in the host's spelling.
// `existing` is the ordinary file that name stands for now, as a load finds
// it (the exact spelling where that is an ordinary file, otherwise the
// first ordinary file in byte order that matches without regard to case),
// or else the entry every open meets (which a folder or FIFO refuses), or
// empty when no entry matches: a folder, device or FIFO of the name is
// never taken where an ordinary file has the name too.
DosError resolveForReplace(const FileSystem::State& fs, std::string_view name, std::string& dir, std::string& given,
                           std::string& existing);

// Opens with O_CLOEXEC and O_NOCTTY, retrying on EINTR; not open on a
// failure, with errno set.
Descriptor openFile(const std::string& path, int flags, mode_t mode = 0);

// The test faults of a file system (FileSystem::setFaultsForTests), asked
// by the calls below that take them; empty: none.
using Faults = std::function<DosError(FileCall)>;

// Writes all of `bytes` at `offset` (or at the file position when offset < 0);
// a write that stops short is 101.
DosError writeAll(int fd, const char* bytes, std::size_t size, off_t offset, const Faults& faults);

// Syncs `fd` to the medium (F_FULLFSYNC where the system has it: its fsync
// stops at the drive's cache); a failure as by Operation::Close. EINVAL
// means a file that cannot be synced (a special file, some file systems):
// nothing to wait for then.
DosError syncFile(int fd, const Faults& faults);

// Closes a written file, whose close may report what its writes met (some
// network file systems); the descriptor is gone either way.
DosError closeFile(Descriptor& fd, const Faults& faults);

// Makes the entries of `folder` durable (a rename in it); where a folder
// cannot be synced the entries are there all the same.
void syncFolder(const std::string& folder);

// Renames `from` to `to` unless `to` exists: 0, or the errno of the failure
// (EEXIST when `to` is taken). Atomic where the system can refuse to
// replace (renameat2, or a link and an unlink), checked just before the
// rename where the file system has neither.
int renameWithoutReplacing(const std::string& from, const std::string& to);

// Opens an existing ordinary file (links followed) without waiting on it:
// anything else is error 5, and a dangling link error 2. `flags` take no
// O_CREAT: nothing is created here.
DosError openOrdinary(const std::string& path, int flags, Descriptor& fd, struct stat& info);

// Takes a write lock on all of `fd`'s file, now and as it grows, trying
// until `deadline` and passing `checkpoint` (which may throw) between the
// tries. Open file description locks where the system has them, so that two
// descriptors of one process exclude each other as two processes do; the
// per-process record locks elsewhere. kOk also where the file system keeps
// no locks (some network ones): the append then goes on as it always did.
// kSharingViolation when another holds the lock until the deadline.
DosError lockWhole(int fd, std::chrono::steady_clock::time_point deadline, const std::function<void()>& checkpoint,
                   const Faults& faults);

// The calls of a FileTarget (or an AppendTarget) made on a descriptor, each
// asking the test faults it stands for.
template <class Target>
class DescriptorCalls : public Target {
 public:
  Descriptor fd;
  Faults fault;

  bool isOpen() const override { return fd.isOpen(); }
  DosError size(std::uint64_t& bytes) override {
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fromErrno(errno, Operation::Read);
    bytes = static_cast<std::uint64_t>(info.st_size);
    return DosError::kOk;
  }
  DosError readAt(std::uint64_t offset, char* into, std::size_t size) override {
    std::size_t have = 0;
    while (have < size) {
      const ssize_t got = ::pread(fd.get(), into + have, size - have, static_cast<off_t>(offset + have));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return fromErrno(got < 0 ? errno : 0, Operation::Read);
      have += static_cast<std::size_t>(got);
    }
    return DosError::kOk;
  }
  DosError writeAt(std::uint64_t offset, const char* bytes, std::size_t size) override {
    return writeAll(fd.get(), bytes, size, static_cast<off_t>(offset), fault);
  }
  DosError setSize(std::uint64_t size) override {
    while (::ftruncate(fd.get(), static_cast<off_t>(size)) != 0) {
      if (errno != EINTR) return fromErrno(errno, Operation::Write);
    }
    return DosError::kOk;
  }
  DosError flush() override { return syncFile(fd.get(), fault); }
  DosError close() override { return closeFile(fd, fault); }

 protected:
  ~DescriptorCalls() = default;
};

// An open file written over in place (rewriteInPlace).
class DescriptorFile final : public DescriptorCalls<FileTarget> {};

// Root passes every access check, so the permission bits are read instead:
// a file nobody may write is read-only, as DOS treats it.
inline bool isReadOnly(const struct stat& info) { return (info.st_mode & 0222) == 0; }

// A descriptor read block by block for the text reader.
class DescriptorSource final : public BlockSource {
 public:
  explicit DescriptorSource(int fd) : fd_(fd) {}
  DosError read(char* into, std::size_t capacity, std::size_t& got) override;

 private:
  int fd_;
};

// What a TextReader reads from (dos_files_opens.hpp): a descriptor opened
// by openForReading, an existing ordinary file (never waiting on a FIFO or
// a device), read block by block.
using ReadHandle = Descriptor;
using ReadSource = DescriptorSource;
DosError openForReading(const std::string& path, Descriptor& fd);

}  // namespace host
}  // namespace zev::dos
