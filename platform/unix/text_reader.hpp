// The Unix side of a TextReader: the descriptor its lines are read from.
// The opens that lead to it are the shared ones (dos_files_opens.hpp).
#pragma once

#include <functional>
#include <optional>

#include "platform/dos_files.hpp"
#include "platform/dos_text.hpp"
#include "platform/unix/host_files.hpp"

namespace zev::dos {

struct TextReader::State {
  host::Descriptor fd;
  std::optional<host::DescriptorSource> source;
  OpenedTextLines lines;

  // Opens an existing ordinary file (never waiting on a FIFO or a device).
  DosError openAt(const host::HostPath& path, const std::function<void()>& checkpoint);
  void close() {
    lines.close();
    source.reset();
    (void)fd.reset();
  }
};

}  // namespace zev::dos
