#include "batch/creator.hpp"

#include "kit/program.hpp"

namespace zev::batch {

Creator::Creator(kit::Kit& kit, const dos::FileSystem& files) : kit_(kit), files_(files) {}

void Creator::run() {
  resetCommandLine();
  kit_.openScreenFrame(kCreatorTitle);
  showWelcomeScreens();
  askCreateBatchFile();
  for (;;) {
    askScanTargets();
    if (archiveScanChosen || hackScanChosen)
      askScanOptions();
    else
      askListCommands();
    reviewAndWriteBatchFile();
    // Reset before the question: the next pass starts from "ZEV " whatever this
    // one chose, written or not.
    resetCommandLine();
    kit_.clearWindow();
    kit_.write("Do you want to enter an other command-line ? ");
    askYesNo();
    if (!answeredYes()) finishCreator();
  }
}

void Creator::askCreateBatchFile() {
  kit_.clearWindow();
  kit_.write("Do you want to create a batch-file ? <Y,N> ");
  askYesNo();
  // With the question's own two line breaks this leaves two empty rows above
  // the thank-you line.
  kit_.lineBreak();
  if (!answeredYes()) finishCreator();
}

void Creator::finishCreator() {
  kit_.writeLine("Thank you for using Zevrak Batch-File Creator !");
  kit_.endProgram(0);
}

void Creator::writeLines(std::initializer_list<std::string_view> lines) {
  for (const std::string_view line : lines) kit_.writeLine(line);
}

int runCreator(ConsoleDevice& device, const dos::FileSystem& files) {
  return kit::runProgram<Creator>(device, files, kCreatorKit);
}

}  // namespace zev::batch
