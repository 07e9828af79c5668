/*
 * Shows two pages of introduction, each held on the screen until a key is pressed. run calls this
 * once, after the frame is drawn and before the first question, so further command lines in the
 * same run do not bring the pages back. No answer is read and CommandLine is left alone.
 */
#include "batch/creator.hpp"

namespace zev::batch {

void Creator::showWelcomeScreens() {
  // The frame has just cleared the window.
  writeLines({
      "Welcome to ZEV Batch-File Creator !",
      "",
      "Many users find the commands and options of the Zevrak scanner hard to",
      "understand. This program is only meant to help you create batch-files for",
      "ZEV: you choose the commands and options you want to use, while help",
      "screens explain the essentials, the commands and the options of Zevrak",
      "along the way.",
      "",
      "After your choices the program creates a batch-file with a name you give.",
      "Running that batch-file starts ZEV with the command-line you have built.",
      "You had better plan what you want to do first, but feel free to",
      "experiment as well.",
      "",
      "This program does not check the validity of your input: wrong input will",
      "make ZEV report an error when the batch-file is run.",
      "",
      "Please read the documentation file of ZEV first before continuing.",
      "",
  });
  // Holds the first page, which the clearing below would otherwise wipe at once.
  kit_.waitForKey();

  kit_.clearWindow();
  writeLines({
      "ZEV has several main objectives :",
      "",
      " - Scanning your hard disk for hacks",
      " - Scanning memory and archives for viruses",
      " - Scanning the archives listed in a file (FILES.ZEV)",
      " - Using netmail to make contacts in networks",
      " - A real file finder",
      " - Other helpful commands",
      "",
      "You will have to answer several questions. According to your answers the",
      "command-line will be shown below in yellow.",
      "",
  });
  // askCreateBatchFile begins by clearing the window, so this page needs its own pause too.
  kit_.waitForKey();
}

}  // namespace zev::batch
