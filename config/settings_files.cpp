// PATHS.ZEV and NETMAIL.ZEV: loading at start, writing on the user's Y.
#include <array>
#include <initializer_list>
#include <string>

#include "config/configurator.hpp"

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
  std::string key;
  for (;;) {
    bool atEnd = false;
    kit_.checkIo(reader.endOfFile(atEnd), "loadSettings");
    if (atEnd) break;
    kit_.checkIo(reader.readLine(line), "loadSettings");
    if (line.size() <= 3) continue;
    key.assign(line, 0, 3);
    kit::Kit::upcaseInPlace(key);
    for (const ToolScreen& tool : kToolScreens) {
      if (key != tool.key) continue;
      const auto slot = static_cast<std::size_t>(tool.slot);
      lastLine[slot].swap(line);
      seen[slot] = true;
      pathsFileFound = true;
      break;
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
