// PATHS.ZEV and NETMAIL.ZEV: loading at start, writing on the user's Y.
#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "config/configurator.hpp"
#include "platform/ascii.hpp"

namespace zev::config {

namespace {

constexpr std::string_view kPathsFile = "paths.zev";
constexpr std::string_view kNetmailFile = "netmail.zev";

// A NETMAIL.ZEV line that cannot be read ends the file as an empty line
// would; whatever part of the line came through is dropped with it.
bool readNetmailLine(dos::TextReader& reader, std::string& value) {
  if (reader.readLine(value) != dos::DosError::kOk) value.clear();
  return !value.empty();
}

// The tool whose key a PATHS.ZEV line starts with, in any case, or none:
// a line of three characters or fewer holds no key.
const ToolScreen* toolOfLine(std::string_view line) {
  if (line.size() <= 3) return nullptr;
  const char first = ascii::upcase(line[0]);
  const char second = ascii::upcase(line[1]);
  const char third = ascii::upcase(line[2]);
  for (const ToolScreen& tool : kToolScreens)
    if (tool.key[0] == first && tool.key[1] == second && tool.key[2] == third) return &tool;
  return nullptr;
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
  std::string line;
  // A line of three characters or fewer holds no key: the reader passes
  // over such lines by itself.
  for (;;) {
    kit_.checkIo(reader.readLineLongerThan(3, line), "loadSettings");
    if (line.empty()) break;
    if (const ToolScreen* tool = toolOfLine(line)) {
      const auto slot = static_cast<std::size_t>(tool->slot);
      lastLine[slot] = line;
      seen[slot] = pathsFileFound = true;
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
