// PATHS.ZEV and NETMAIL.ZEV: loading at start, writing on the user's Y.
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
  // A missing or unopenable file is no error: the dialogues offer to create it.
  if (files_.findFile(kNetmailFile)) {
    dos::TextReader reader;
    if (reader.open(files_, kNetmailFile) == dos::DosError::kOk) {
      if (readNetmailLine(reader, netmailSettings.sysopName) &&
          readNetmailLine(reader, netmailSettings.nodeNumber) &&
          readNetmailLine(reader, netmailSettings.netmailPath))
        netmailFileValid = true;
      reader.close();
    }
  }

  if (!files_.findFile(kPathsFile)) return;
  dos::TextReader reader;
  if (reader.open(files_, kPathsFile) != dos::DosError::kOk) return;
  std::string line;
  for (;;) {
    bool atEnd = false;
    if (const dos::DosError error = reader.endOfFile(atEnd); error != dos::DosError::kOk)
      kit_.runtimeError(dos::number(error), "loadSettings");
    if (atEnd) break;
    if (const dos::DosError error = reader.readLine(line); error != dos::DosError::kOk)
      kit_.runtimeError(dos::number(error), "loadSettings");
    kit::Kit::upcaseInPlace(line);
    if (line.size() <= 3) continue;
    const std::string_view key = std::string_view(line).substr(0, 3);
    for (const ToolScreen& tool : kToolScreens) {
      if (key != tool.key) continue;
      // The fourth character is never looked at: "ARJ:X" and "ARJ X" load
      // like "ARJ=X".
      kit::assignText(toolPathTable[tool.slot], std::string_view(line).substr(4));
      pathsFileFound = true;
    }
  }
  reader.close();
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
    if (const dos::DosError error = file.writeLine(line); error != dos::DosError::kOk)
      kit_.runtimeError(dos::number(error), "savePathsFile");
  }
  // The old file is replaced only here, so a failure up to this point leaves
  // it as it was.
  if (const dos::DosError error = file.close(); error != dos::DosError::kOk)
    kit_.runtimeError(dos::number(error), "savePathsFile");
}

void Configurator::saveNetmailFile() {
  dos::ReplaceFile file;
  if (file.create(files_, kNetmailFile) != dos::DosError::kOk) {
    kit_.writeLine("Unable to access file NETMAIL.ZEV !!  - Program halted...");
    kit_.endProgram(0);
  }
  for (const std::string* value :
       {&netmailSettings.sysopName, &netmailSettings.nodeNumber, &netmailSettings.netmailPath}) {
    if (const dos::DosError error = file.writeLine(*value); error != dos::DosError::kOk)
      kit_.runtimeError(dos::number(error), "saveNetmailFile");
  }
  if (const dos::DosError error = file.close(); error != dos::DosError::kOk)
    kit_.runtimeError(dos::number(error), "saveNetmailFile");
}

}  // namespace zev::config
