// Arbitrary bytes through the DOS text reader, at a block size taken from the
// input, checked against the line rules applied to the whole input at once.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos_files.hpp"
#include "platform/dos_text.hpp"
#include "tests/support/dos_text_model.hpp"

// Compiled in here rather than taken from the library, so that coverage of
// the code under test guides the fuzzer.
#include "platform/dos_text.cpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t blockSize = 1 + data[0] % 200;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  static const int fd = memfd_create("text", 0);
  if (fd < 0) std::abort();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()) ||
      lseek(fd, 0, SEEK_SET) != 0)
    std::abort();

  zev::dos::TextLineReader reader(fd, blockSize);
  std::vector<std::string> lines;
  for (;;) {
    bool atEnd = false;
    if (reader.endOfFile(atEnd) != zev::dos::kOk) std::abort();
    if (atEnd) break;
    std::string line;
    if (reader.readLine(line) != zev::dos::kOk) std::abort();
    if (line.size() > zev::dos::TextLineReader::kMaxLineLength) std::abort();
    lines.push_back(line);
    if (lines.size() > bytes.size() + 1) std::abort();  // the reader must move on
  }
  if (lines != zev::test::dosTextLines(bytes)) std::abort();
  std::string after = "x";
  if (reader.readLine(after) != zev::dos::kOk || !after.empty()) std::abort();
  return 0;
}
