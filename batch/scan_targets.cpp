/*
 * Finds out what is to be scanned and puts the first tokens of the pass on CommandLine, which must
 * hold just "ZEV " on entry. The hack question splits the dialogue in two, and each half has its
 * own archive question and its own token order. The flags set on the way steer the rest of the
 * pass: run uses them to choose between askScanOptions and askListCommands, and askScanOptions
 * uses them to pick its questions.
 */
#include "batch/creator.hpp"

namespace zev::batch {

namespace {
constexpr std::string_view kArchivesQuestion = "Do you want to scan your archives for viruses ? ";
constexpr std::string_view kFileSpecPrompt = "Please enter filespecification : ";
}  // namespace

// The place of the A depends on the branch: a hack scan to disk with archives on c:\*.zip gives
// "ZEV D C:\*.ZIP A ", while archives alone give "ZEV A C:\*.ZIP ".
void Creator::askScanTargets() {
  std::string fileSpec;
  const auto readFileSpec = [&] {
    kit_.readLine(fileSpec, kit::kMaxText);
    kit::Kit::upcaseInPlace(fileSpec);
  };

  kit_.clearWindow();
  showCommandLine();
  kit_.writeLine("Please answer the following questions :");
  kit_.lineBreak();

  kit_.write("Do you want to scan your HD for hacks ? ");
  askYesNo();
  if (answeredYes()) {
    hackScanChosen = true;
    kit_.writeLine("You can send the output to Screen or to Disk (see also manual).");
    kit_.write("Do you want to send the output to screen ? <Y=Screen, N=Disk> ");
    askYesNo();
    if (answeredYes()) {
      appendToken("S ");
    } else {
      appendToken("D ");
      diskOutputChosen = true;
    }
    showCommandLine();

    kit_.write(kArchivesQuestion);
    askYesNo();
    if (answeredYes()) {
      archiveScanChosen = true;
      kit_.writeLine("Please enter drive-character or filespecification : ");
      readFileSpec();
      appendToken(fileSpec + " A ");
    } else {
      kit_.writeLine(kFileSpecPrompt);
      readFileSpec();
      appendToken(fileSpec + " ");
    }
    showCommandLine();
  } else {
    // N here as well leaves both scan flags false, and run then goes on to askListCommands.
    kit_.write(kArchivesQuestion);
    askYesNo();
    if (answeredYes()) {
      // Set before the target is known, because each of the three ways below ends in an archive
      // scan.
      archiveScanChosen = true;
      writeLines({
          "ZEV needs to know what it has to scan for viruses: an entire drive, the",
          "files given by a filespecification, or the archives whose names are read",
          "from the file FILES.ZEV (see the manual).",
          "For your own safety a drive-character can only be given when your HD is",
          "scanned for hacks as well (see ZEV.DOC); the configuration needed for",
          "this is then made automatically.",
          "",
          "Wildcards (* and ?) are allowed in a filespecification.",
          "",
      });
      kit_.write("Do you want to scan an entire drive ? ");
      askYesNo();
      if (answeredYes()) {
        kit_.write("Please enter drive-character : ");
        // A reply of "c" makes the line "ZEV S C A ".
        const char driveCharacter = readDriveCharacter();
        // The scanner takes a drive only with a hack scan, so the screen
        // variant of it comes along; the hack-scan questions do not.
        appendToken(std::string("S ") + driveCharacter + " A ");
        showCommandLine();
      } else {
        kit_.write("Do you want to scan certain files given by a filespecification ? ");
        askYesNo();
        if (answeredYes()) {
          kit_.write(kFileSpecPrompt);  // typed on the prompt's own line
          readFileSpec();
          appendToken("A " + fileSpec + " ");
          showCommandLine();
        } else {
          kit_.clearWindow();
          kit_.writeLine("Archive-names will be supplied by FILES.ZEV !");
          appendToken("I ");
          // Needed again after the clearing above; the cursor comes back below the message, where
          // the pause text follows.
          showCommandLine();
          // Not the kit's pause: this one has no empty line below the message.
          kit_.lineBreak();
          kit_.writeLine("Press a key to continue...");
          kit_.readKey();
        }
      }
    }
  }

  // Wipes the target questions in every case. After a hack scan the verbose question then stays on
  // the screen, and askScanOptions writes on below it.
  kit_.clearWindow();
  if (hackScanChosen) {
    showCommandLine();
    kit_.write("Do you want verbose output while scanning for hacks ? <Y,N> ");
    askYesNo();
    if (answeredYes()) {
      appendToken("V ");
      showCommandLine();
    }
  }
}

// Expects the cursor right behind the prompt, since that position is where an empty reply returns
// to.
char Creator::readDriveCharacter() {
  // Enter alone names no drive. Rather than writing "S  A " into the batch
  // file, the cursor goes back behind the prompt and waits for a real reply.
  std::string reply;
  for (;;) {
    const int x = kit_.whereX();
    const int y = kit_.whereY();
    // Taken anew on each round, as the prompt may have moved or been written again since the last
    // one.
    const auto scrolls = kit_.screen().scrollCount();
    kit_.readLine(reply, kit::kMaxText);
    if (!reply.empty()) break;
    // Enter on the bottom row scrolls the window and carries the prompt up with it. With the
    // prompt on row 20 and one scroll during the entry, the cursor belongs on row 19. A result
    // below 1 means the prompt has left the window, so it is written again.
    const int row = y - static_cast<int>(kit_.screen().scrollCount() - scrolls);
    if (row >= 1)
      kit_.gotoXY(x, row);
    else
      kit_.write("Please enter drive-character : ");
  }
  // The loop ends only with a non-empty reply, so this cuts and never pads: "c:\dos" becomes "c",
  // then "C".
  reply.resize(1);
  kit::Kit::upcaseInPlace(reply);
  return reply[0];
}

}  // namespace zev::batch
