// PATHS.ZEV and NETMAIL.ZEV: loading at start, writing on the user's Y.
#include <array>
#include <bit>
#include <cstring>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "config/configurator.hpp"

namespace zev::config {

namespace {

constexpr std::string_view kPathsFile = "paths.zev";
constexpr std::string_view kNetmailFile = "netmail.zev";

// The first three bytes of a line longer than three, up-cased as
// upcaseInPlace does (a-z only), as one number: the four bytes are up-cased
// at once, each byte of a-z losing its 0x20, the others kept.
std::uint32_t upcasedKey(std::string_view line) {
  std::uint32_t bytes = 0;
  std::memcpy(&bytes, line.data(), sizeof bytes);
  const std::uint32_t low7 = bytes & 0x7f7f7f7fu;
  const std::uint32_t fromA = low7 + 0x1f1f1f1fu;  // top bit set from 'a' (0x61) on
  const std::uint32_t pastZ = low7 + 0x05050505u;  // top bit set from '{' (0x7b) on
  const std::uint32_t lower = fromA & ~pastZ & ~bytes & 0x80808080u;
  // The fourth byte goes, wherever the machine keeps it.
  constexpr std::uint32_t kFirstThree = std::endian::native == std::endian::little ? 0x00ffffffu : 0xffffff00u;
  return (bytes - (lower >> 2)) & kFirstThree;
}

// A NETMAIL.ZEV line that cannot be read ends the file as an empty line
// would; whatever part of the line came through is dropped with it.
bool readNetmailLine(dos::TextReader& reader, std::string& value) {
  if (reader.readLine(value) != dos::DosError::kOk) value.clear();
  return !value.empty();
}

}  // namespace

void Configurator::loadSettings() {
  // One search for both files: when neither exists, the folder is looked
  // through once, not once per name. Each open takes the entry its search
  // found. A missing or unopenable file is no error: the dialogues offer to
  // create it.
  const std::string_view names[] = {kNetmailFile, kPathsFile};
  dos::FoundFile found[2];
  files_.findFiles(names, found);
  dos::FoundFile& netmailFile = found[0];
  dos::FoundFile& pathsFile = found[1];

  if (netmailFile.found()) {
    dos::TextReader reader;
    if (reader.open(netmailFile) == dos::DosError::kOk) {
      if (readNetmailLine(reader, netmailSettings.sysopName) &&
          readNetmailLine(reader, netmailSettings.nodeNumber) &&
          readNetmailLine(reader, netmailSettings.netmailPath))
        netmailFileValid = true;
      reader.close();
    }
  }

  if (!pathsFile.found()) return;
  dos::TextReader reader;
  if (reader.open(pathsFile) != dos::DosError::kOk) return;
  // Only the last line of each tool counts, so the lines are kept as read
  // and only the kept ones up-cased, at the end; a line's key is up-cased
  // on its own to be compared.
  std::array<std::string, kToolCount> lastLine;
  std::array<bool, kToolCount> seen{};
  // The keys as numbers, three bytes each, so that a line's key is held in
  // a register and compared whole rather than byte by byte in memory.
  std::array<std::uint32_t, kToolCount> keys{};
  for (std::size_t i = 0; i < kToolCount; ++i) {
    const std::string key = std::string(kToolScreens[i].key) + '=';
    keys[i] = upcasedKey(key);
  }
  // A line of three characters or fewer holds no key: the reader passes
  // over such lines by itself, and hands out the others many at a time.
  std::array<std::string_view, 64> lines;
  for (;;) {
    bool atEnd = false;
    std::size_t got = 0;
    kit_.checkIo(reader.nextLinesLongerThan(3, lines, got, atEnd), "loadSettings");
    if (atEnd) break;
    // From the last line back: of each tool only its last line in the
    // batch is kept, the earlier ones are overtaken by it anyway.
    std::array<bool, kToolCount> keptHere{};
    for (std::size_t n = got; n-- > 0;) {
      const std::string_view line = lines[n];
      const std::uint32_t key = upcasedKey(line);
      for (std::size_t i = 0; i < kToolCount; ++i) {
        if (key != keys[i]) continue;
        const auto slot = static_cast<std::size_t>(kToolScreens[i].slot);
        if (!keptHere[slot]) lastLine[slot].assign(line);
        keptHere[slot] = seen[slot] = true;
        pathsFileFound = true;
        break;
      }
    }
  }
  reader.close();
  for (const ToolScreen& tool : kToolScreens) {
    const auto slot = static_cast<std::size_t>(tool.slot);
    if (!seen[slot]) continue;
    // The fourth character is never looked at: "ARJ:X" and "ARJ X" load
    // like "ARJ=X".
    std::string& entry = toolPathTable[tool.slot];
    kit::assignText(entry, std::string_view(lastLine[slot]).substr(4));
    kit::Kit::upcaseInPlace(entry);
  }
}

void Configurator::savePathsFile() {
  dos::ReplaceFile file;
  if (file.create(files_, kPathsFile) != dos::DosError::kOk) {
    kit_.writeLine("Error accessing PATHS.ZEV !  - Program halted");
    kit_.endProgram(0);
  }
  for (const ToolScreen& tool : kToolScreens) {
    const std::string& entry = toolPathTable[tool.slot];
    if (entry == kDisabled) continue;
    std::string line(tool.key);
    line += '=';
    kit::appendText(line, entry);
    kit_.checkIo(file.writeLine(line), "savePathsFile");
  }
  // The old file is replaced only here, so a failure up to this point leaves
  // it as it was.
  kit_.checkIo(file.close(), "savePathsFile");
}

void Configurator::saveNetmailFile() {
  dos::ReplaceFile file;
  if (file.create(files_, kNetmailFile) != dos::DosError::kOk) {
    kit_.writeLine("Unable to access file NETMAIL.ZEV !!  - Program halted...");
    kit_.endProgram(0);
  }
  for (const std::string* value :
       {&netmailSettings.sysopName, &netmailSettings.nodeNumber, &netmailSettings.netmailPath}) {
    kit_.checkIo(file.writeLine(*value), "saveNetmailFile");
  }
  kit_.checkIo(file.close(), "saveNetmailFile");
}

}  // namespace zev::config
