/*
 * Asks the option questions that belong to the scans picked in askScanTargets and adds a token to
 * CommandLine for each Y; an N leaves the line as it was. The flags hackScanChosen,
 * diskOutputChosen and archiveScanChosen select the blocks, so they must be set before
 * askScanOptions starts. Tokens end up on the line in the order of the questions, which makes
 * moving a question a change to the command line as well.
 */
#include "batch/creator.hpp"

namespace zev::batch {

// Each token passed in brings its own trailing blank, which keeps it apart from the one that
// follows.
void Creator::askOption(std::initializer_list<std::string_view> help, std::string_view question,
                        bool answerOnNextLine, std::string_view token) {
  kit_.clearWindow();
  // Clearing has just wiped row 21, so the line is drawn again. The cursor returns to where it
  // stood, and the help text starts there.
  showCommandLine();
  writeLines(help);
  if (answerOnNextLine)
    kit_.writeLine(question);
  else
    kit_.write(question);
  // The reply lands in yesNoAnswer, which the next question overwrites, so it has to be tested
  // before anything else is asked.
  askYesNo();
  if (answeredYes()) {
    appendToken(token);
    showCommandLine();
  }
}

void Creator::askScanOptions() {
  // An archive scan of an entire drive puts "S " on the line but leaves hackScanChosen false, so
  // it skips this block.
  if (hackScanChosen) {
    // Goes on below the verbose question, which is still on the screen.
    writeLines({
        "You will now be asked some questions about the scanning for hacks on",
        "your HD...",
        "",
    });
    // askOption clears the window first thing; without this pause the introduction would vanish
    // unread.
    kit_.waitForKey();

    askOption(
        {
            "The filter-option filters out a hack that has been found on your HD.",
            "This is useful when a false alarm keeps showing the same hack on your",
            "screen every time ZEV scans.",
            "",
            "But it is not very advisable to use this option in a batch-file,",
            "especially not in a batch-file that is run in a (nightly) event.",
            "",
        },
        "Do you want to use this filter-option ? <Y,N> ", false, "F ");

    askOption(
        {
            "After an earlier use of the filter-option ZEV has created the filter-file",
            "FILTER.ZEV. Files named in FILTER.ZEV are not reported again, but this",
            "can be overridden.",
            "",
            "If you have never used the filter-option, or if FILTER.ZEV was not",
            "found, please answer N.",
            "",
        },
        "Do you NOT want to use the filter while scanning ? <Y,N> ", false, "C ");

    askOption(
        {
            "If you run a bulletin board, all output of the scans can be copied into",
            "a netmail on your board.",
            "",
            "See the manual and the file NETMAIL.DOC for more information.",
            "",
        },
        "Do you want to use the netmail-option ? <Y,N> ", false, "N ");
  }

  // askScanTargets sets diskOutputChosen only where it appends "D ", so a hack scan sent to the
  // screen does not get this question.
  if (diskOutputChosen && hackScanChosen) {
    askOption(
        {
            "When the output goes to disk, the hacks found are written to the file",
            "HACKREP?.ZEV, where the question mark stands for the drive-character of",
            "the drive that has been scanned.",
            "",
            "In most cases no output-file is needed when no hacks are found.",
            "",
        },
        "Should ZEV erase the output-file when no hacks are found ? <Y,N> ", false, "W ");
  }

  // The B and L below are options of an archive scan. askListCommands appends the same letters as
  // commands of their own, without a blank, and run calls only one of the two methods in a pass.
  if (archiveScanChosen) {
    kit_.clearWindow();
    showCommandLine();
    writeLines({
        "You will now be asked some questions about the scanning for viruses in",
        "archives found on your HD...",
        "",
    });
    kit_.waitForKey();

    askOption(
        {
            "A powerful option is to scan only the files whose archive-bit is set.",
            "When an archive checks out OK, its archive-bit is cleared, so it is not",
            "scanned again until it changes (see ZEV.DOC).",
            "",
            "Do not use this option together with a back-up program or any other",
            "program that uses the archive-bit as well (see the manual of that",
            "program).",
            "",
        },
        "Do you want to use the archive-bit-option ? <Y,N> ", false, "B ");

    // No help here: the question itself takes two lines.
    askOption({"Should your memory (I mean your computer ;-)) be scanned for viruses"},
              "first before ZEV let's the archives to be scanned ? <Y,N> ", true, "M ");

    askOption(
        {
            "It is possible to copy the logfile of virusscanners into the logfile of ZEV.",
            "",
        },
        "Should ZEV include these logfiles ? <Y,N> ", true, "L ");
  }

  askOption(
      {
          "ZEV can search every file it finds for ANSI-bombs.",
          "",
          "An ANSI-bomb can reconfigure a key of your keyboard, so that pressing",
          "that key may damage your system. See the manual of DOS about ANSI.SYS",
          "for more information.",
          "",
          "If you run a bulletin board, ZEV searches all messages for ANSI-bombs",
          "as well. This may take a while, depending on the number of messages on",
          "your board.",
          "",
          "When this option is on, ZEV looks for ANSI-bombs in archives and in",
          "\"normal\" files on your HD.",
          "",
      },
      "Should ZEV try to detect ansi-bombs ? <Y,N> ", false, "I ");
}

}  // namespace zev::batch
