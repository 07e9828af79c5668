// Arbitrary bytes through the DOS text reader, at a block size and a read
// size taken from the input, checked against the line rules applied to the
// whole input at once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos_text.hpp"
#include "tests/support/dos_text_model.hpp"
#include "tests/support/string_source.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t blockSize = 1 + data[0] % 200;
  const std::size_t readSize = 1 + data[1] % 250;
  const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  zev::test::StringSource source(bytes, readSize);
  zev::dos::TextLineReader reader(source, blockSize);
  std::vector<std::string> lines;
  for (;;) {
    bool atEnd = false;
    if (reader.endOfFile(atEnd) != zev::dos::DosError::kOk) std::abort();
    if (atEnd) break;
    std::string line;
    if (reader.readLine(line) != zev::dos::DosError::kOk) std::abort();
    if (line.size() > zev::dos::TextLineReader::kMaxLineLength) std::abort();
    lines.push_back(line);
    if (lines.size() > bytes.size() + 1) std::abort();  // the reader must move on
  }
  if (lines != zev::test::dosTextLines(bytes)) std::abort();
  std::string after = "x";
  if (reader.readLine(after) != zev::dos::DosError::kOk || !after.empty()) std::abort();
  // The same text with its short lines passed over, as a settings load reads it.
  const std::size_t shortest = data[0] % 8;
  zev::test::StringSource again(bytes, readSize);
  zev::dos::TextLineReader longer(again, blockSize);
  std::size_t next = 0;
  for (std::string line; longer.readLineLongerThan(shortest, line) == zev::dos::DosError::kOk && !line.empty();) {
    while (next < lines.size() && lines[next].size() <= shortest) ++next;
    if (next == lines.size() || line != lines[next]) std::abort();
    ++next;
  }
  while (next < lines.size() && lines[next].size() <= shortest) ++next;
  if (next != lines.size()) std::abort();
  return 0;
}
