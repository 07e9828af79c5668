#include "batch/creator.hpp"

namespace zev::batch {

namespace {
constexpr std::size_t kMaxBatchName = 8;  // DOS file names: eight characters, then ".BAT"
}  // namespace

void Creator::reviewAndWriteBatchFile() {
  kit_.clearWindow();
  kit_.writeLine("The answers you have given has resulted to the following command-line :");
  kit_.lineBreak();
  // At the cursor, not on row 21.
  kit_.setTextColor(kit::kCommandLineColour);
  kit_.writeLine(CommandLine);
  kit_.setTextColor(kit::kTextColour);
  kit_.lineBreak();

  kit_.write("Do you want to create/append a batch-file with this command-line ? <Y,N> ");
  askYesNo();
  if (!answeredYes()) return;

  kit_.write("Enter batch-filename ");
  kit_.setTextColor(kit::kEmphasisColour);
  kit_.write("without");
  kit_.setTextColor(kit::kTextColour);
  kit_.write(" the extension (.BAT) : ");
  std::string batchName;
  kit_.readLine(batchName, kMaxBatchName);
  batchFileName = batchName + ".BAT";
  kit::Kit::upcaseInPlace(batchFileName);

  // The probe decides between appending and creating, and the open takes
  // what it saw; wildcards in the name act as wildcards here, so "*" may
  // find a file that the open then refuses.
  dos::AppendFile batchFile;
  dos::FoundFile probe;
  const dos::DosError opened = files_.findFile(batchFileName, probe) ? batchFile.openForAppend(probe)
                                                                     : batchFile.create(probe);
  if (opened != dos::DosError::kOk) reportBatchFileError();

  kit_.checkIo(batchFile.writeLine(CommandLine), "reviewAndWriteBatchFile");
  kit_.checkIo(batchFile.close(), "reviewAndWriteBatchFile");

  kit_.lineBreak();
  kit_.writeLine("File has been appended/saved !");
  kit_.lineBreak();
  kit_.waitForKey();
}

void Creator::reportBatchFileError() {
  kit_.write("Error accessing drive using filename ");
  kit_.writeLine(batchFileName);
  finishCreator();
}

}  // namespace zev::batch
