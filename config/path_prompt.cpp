// The prompt both dialogues use for a location, the existence test behind
// it, and the retry loop that settles an entry.
#include <string>

#include "config/configurator.hpp"

namespace zev::config {

namespace {

bool isEmptyOrBlank(std::string_view text) { return text.empty() || text == " "; }

}  // namespace

PathReply Configurator::promptForPath(std::string& entry) {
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

  std::string previousValue;
  kit::assignText(previousValue, entry);
  kit_.readLine(entry, kit::kMaxText);
  kit_.lineBreak();
  kit::Kit::upcaseInPlace(entry);

  // Two tests in turn: an empty reply brings the previous value back, and
  // then a "0", typed or brought back, disables the entry.
  PathReply reply = PathReply::NewPath;
  if (isEmptyOrBlank(entry)) {
    entry = previousValue;
    if (isEmptyOrBlank(entry)) entry = kDisabled;
    reply = PathReply::Settled;
  }
  if (entry == "0") {
    entry = kDisabled;
    reply = PathReply::Settled;
  }
  return reply;
}

bool Configurator::probeFile(std::string_view name) {
  // The file layer keeps to DOS's search: the first 79 characters, wildcards
  // in the last part, ordinary files only, any failure as no match.
  return files_.findFile(name);
}

void Configurator::settleEntry(std::string& entry, const PathTest& test) {
  // The dialogue's two flags, for this entry alone: a new path was typed and
  // still has to be tested; the entry is settled.
  bool entryEdited = promptForPath(entry) == PathReply::NewPath;
  bool entryAccepted = !entryEdited;
  while (!entryAccepted) {
    std::string name = entry;
    kit::appendText(name, test.suffix);
    if (test.entryKeepsSuffix) entry = name;
    entryAccepted = probeFile(name);
    if (entryAccepted) break;
    kit_.writeLine(test.warning);
    kit_.write("Do you want to enter the path again ? (Y/N) ");
    kit_.askYesNo(yesNoAnswer);
    if (yesNoAnswer == 'N') {
      entryAccepted = true;  // unverified, as the user wants it
    } else {
      // A repeated prompt replaces the entry whole: a new path is tested
      // with the suffix added to it alone, never to the attempt before.
      entryEdited = promptForPath(entry) == PathReply::NewPath;
      entryAccepted = !entryEdited;
    }
  }
}

}  // namespace zev::config
