// The prompt both dialogues use for a location, and the existence test behind it.
#include <string>

#include "config/configurator.hpp"

namespace zev::config {

namespace {

bool isEmptyOrBlank(std::string_view text) { return text.empty() || text == " "; }

}  // namespace

void Configurator::promptForPath(std::string& entry) {
  // The header names PATHS.ZEV even for the netmail path: it is chosen by
  // whether PATHS.ZEV was found, never by what the entry is.
  if (!pathsFileFound) {
    kit_.writeLine("This will be a new entry...");
    kit_.lineBreak();
  } else if (!isEmptyOrBlank(entry)) {
    kit_.writeLine("In PATHS.ZEV the program already exists under :");
    kit_.writeLine(entry);
    kit_.lineBreak();
  }
  kit_.writeLine("Give :");
  kit_.writeLine("- <enter> to leave things unchanged");
  kit_.writeLine("- <0> to disable entry;");
  kit_.write("- otherwise enter ");
  kit_.setTextColor(kit::kEmphasisColour);
  kit_.write("PATH");
  kit_.setTextColor(kit::kTextColour);
  kit_.writeLine(" without '\\' at the end,");
  kit_.writeLine("  e.g. C:\\PACKERS");
  kit_.lineBreak();
  kit_.write("Give path : ");

  kit::assignText(lineBuffer, entry);
  kit_.readLine(entry, kit::kMaxText);
  kit_.lineBreak();
  kit::Kit::upcaseInPlace(entry);

  // Two tests in turn: an empty reply brings the previous value back, and
  // then a "0", typed or brought back, disables the entry.
  if (isEmptyOrBlank(entry)) {
    entry = lineBuffer;
    if (isEmptyOrBlank(entry)) entry = kDisabled;
    entryAccepted = true;
    entryEdited = false;
  }
  if (entry == "0") {
    entry = kDisabled;
    entryAccepted = true;
    entryEdited = false;
  }
}

void Configurator::probeFile(std::string_view name) {
  // The file layer keeps to DOS's search: the first 79 characters, wildcards
  // in the last part, ordinary files only, any failure as no match.
  if (files_.findFile(name)) entryAccepted = true;
}

}  // namespace zev::config
