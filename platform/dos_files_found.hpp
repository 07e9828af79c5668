// A DOS name taken apart on the host, and what a search leaves for the open
// after it: the same on every system but for the host's own paths. Each
// system's host_files.hpp includes this
// header once, after its FileSystem::State and host::HostPath (a path as
// that system's calls take it); no other file includes it.
#pragma once

#include <string>

#include "platform/dos_error.hpp"
#include "platform/dos_files.hpp"
#include "platform/dos_names.hpp"

namespace zev::dos {

// A name taken apart: the host folder it starts from and its parts.
struct HostName {
  host::HostPath base;  // ends with a separator
  DosName parts;
};

struct FoundFile::State {
  const FileSystem::State* fs = nullptr;
  std::string name;  // the DOS name searched for, whole
  // Why the name cannot be opened or created at all (a missing folder or
  // drive, a name the host cannot spell or hold, a device name); kOk
  // otherwise.
  DosError unusable = DosError::kOk;
  bool found = false;
  host::HostPath dir;  // the host folder searched, ending with a separator
  // Found: the ordinary file. Not found: the entry a create meets (an
  // existing entry that matches the name, of whatever kind) or the name as
  // given in the host's spelling.
  host::HostPath entry;

  // Whether the searched name may be opened or created at all, and where:
  // a name longer than a search looks at is resolved again, whole
  // (dos_files_search.hpp).
  DosError openPath(bool mustExist, host::HostPath& hostPath) const;
};

namespace host {

// The path the open after a search takes; a FoundFile that was moved from,
// or never searched with, has found nothing.
inline DosError pathOfSearch(const FoundFile::State* searched, bool mustExist, HostPath& hostPath) {
  return searched != nullptr ? searched->openPath(mustExist, hostPath) : DosError::kFileNotFound;
}

}  // namespace host
}  // namespace zev::dos
