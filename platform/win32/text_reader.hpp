// The Windows side of a TextReader: the handle its lines are read from.
// The opens that lead to it are the shared ones (dos_files_opens.hpp).
#pragma once

#include <functional>
#include <optional>

#include "platform/dos_files.hpp"
#include "platform/dos_text.hpp"
#include "platform/win32/host_files.hpp"

namespace zev::dos {

struct TextReader::State {
  host::Handle file;
  std::optional<host::HandleSource> source;
  OpenedTextLines lines;

  // Opens an existing file on a disk for reading, sharing it as DOS did.
  DosError openAt(const host::HostPath& path, const std::function<void()>& checkpoint);
  void close() {
    lines.close();
    source.reset();
    file.reset();
  }
};

}  // namespace zev::dos
