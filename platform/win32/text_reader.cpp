// Reading DOS text files from Windows file handles.
#include "platform/win32/text_reader.hpp"

namespace zev::dos {

DosError TextReader::State::openAt(const host::HostPath& path, const std::function<void()>& checkpoint) {
  // Others may go on reading and writing it, as with a DOS open that denies
  // nothing; a program that holds it shut out makes this a sharing error.
  host::Handle opened(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!opened.isOpen()) return lastError(Operation::Open);
  BY_HANDLE_FILE_INFORMATION info{};
  if (const DosError error = host::checkDiskFile(opened.get(), info); error != DosError::kOk) return error;
  file = std::move(opened);
  source.emplace(file.get());
  lines.open(*source, checkpoint);
  return DosError::kOk;
}

}  // namespace zev::dos
