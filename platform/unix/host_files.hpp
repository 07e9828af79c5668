// The Unix side of the file layer, shared by its files: the state behind
// FileSystem, name resolution on the host, and small system-call wrappers
// that retry on EINTR and report DOS error numbers.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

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
  host::HostNames names;

  // Between blocks and between directory entries; it may throw.
  void check() const {
    if (checkpoint) checkpoint();
  }
};

struct FoundFile::State {
  const FileSystem::State* fs = nullptr;
  std::string name;  // the DOS name searched for, whole
  // Why the name cannot be opened or created at all (a missing folder or
  // drive, a name the host cannot spell); kOk otherwise.
  DosError unusable = DosError::kOk;
  bool found = false;
  std::string dir;  // the host folder searched, ending with '/'
  // Found: the ordinary file. Not found: the entry a create meets (an
  // existing entry that matches the name, of whatever kind) or the name as
  // given in the host's spelling.
  std::string entry;

  std::string path() const { return dir + entry; }

  // Whether the searched name may be opened or created at all, and where:
  // a name longer than a search looks at is resolved again, whole. A
  // FoundFile that was moved from, or never searched with, has found nothing.
  static DosError openPath(const FoundFile::State* searched, bool mustExist, std::string& hostPath);

 private:
  DosError pathFor(bool mustExist, std::string& hostPath) const;
};

namespace host {

// The host path of a file to open or create: every directory component must
// exist; the last one is an existing entry when one matches, or as given.
// `mustExist` refuses a missing last component with error 2.
DosError resolveFileName(const FileSystem::State& fs, std::string_view name, bool mustExist,
                         std::string& hostPath);

int openFile(const std::string& path, int flags, mode_t mode = 0);

// Writes all of `bytes` at `offset` (or at the file position when offset < 0);
// a write that stops short is 101.
DosError writeAll(int fd, const char* bytes, std::size_t size, off_t offset);

// Syncs `fd`; 0 or the errno of a failure. EINVAL means a file that cannot
// be synced (a special file, some file systems): nothing to wait for then.
int syncFile(int fd);

// Opens an existing ordinary file (links followed) without waiting on it:
// anything else is error 5, and a dangling link error 2. `flags` take no
// O_CREAT: nothing is created here.
DosError openOrdinary(const std::string& path, int flags, int& fd, struct stat& info);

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

}  // namespace host
}  // namespace zev::dos
