// The netmail dialogue: sysop name, node number and netmail directory, and
// the question that writes NETMAIL.ZEV.
#include <string>

#include "config/configurator.hpp"

namespace zev::config {

// Works on the values loadSettings left in netmailSettings, so it has to run after that step, and
// edits them in memory; NETMAIL.ZEV itself changes only through saveNetmailFile at the end. The
// questions here and the retry question inside settleEntry share yesNoAnswer, so an answer must be
// tested before the next question overwrites it.
void Configurator::editNetmailSettings() {
  kit_.clearWindow();
  kit_.writeLine("Netmail - configuration");
  kit_.lineBreak();
  kit_.writeLine("You can use netmail for some options of ZEV:");
  kit_.lineBreak();
  kit_.writeLine("- Output made by ZEV can be sent automatically to your netmail address");
  kit_.writeLine("- ZEV can send its log files as netmail to your system");
  kit_.writeLine("- You can use ZEV to ask its author questions");
  kit_.writeLine("- Direct mail between the author and your system (in future versions)");
  kit_.lineBreak();
  kit_.writeLine("To use netmail with ZEV you need a front-end mailer, such as FrontDoor,");
  kit_.writeLine("d'Bridge or Portal of Power.");
  kit_.lineBreak();
  kit_.write("Do you want to use netmail with ZEV ? ");
  kit_.askYesNo(yesNoAnswer);
  kit_.clearWindow();
  if (yesNoAnswer != 'Y') return;

  // True only when loadSettings read three non-empty lines. A file with a name and a node number
  // but no path leaves it false: this question and the "found" lines are skipped, yet Enter alone
  // still keeps the two values that were read.
  if (netmailFileValid) {
    kit_.write("NETMAIL.ZEV found in current directory. Do you want to change it ? ");
    kit_.askYesNo(yesNoAnswer);
    if (yesNoAnswer == 'N') return;
  }

  kit_.clearWindow();
  if (netmailFileValid) {
    kit_.write("Sysopname found : ");
    kit_.writeLine(netmailSettings.sysopName);
    kit_.lineBreak();
  }
  // Both text questions read into this buffer first. Read straight into the setting, Enter alone
  // would already have emptied the old value it is meant to keep.
  std::string reply;
  kit_.write("Enter your name : ");
  kit_.readLine(reply, kit::kMaxText);
  // Stored as typed: a name of blanks is a name, only Enter alone keeps the old.
  if (!reply.empty()) netmailSettings.sysopName = reply;

  kit_.clearWindow();
  if (netmailFileValid) {
    kit_.write("Nodenumber found : ");
    kit_.writeLine(netmailSettings.nodeNumber);
    kit_.lineBreak();
  }
  kit_.writeLine("If you are connected to one of the networks below, enter your node number in");
  kit_.writeLine("that network. The first time ZEV uses its netmail option (N), it creates a");
  kit_.writeLine("message by itself, addressed to the author of ZEV. When you read it, you will");
  kit_.writeLine("see that he has only good intentions with it. He will then reply to it");
  kit_.writeLine("automatically. In this way you never have to pay for this program, as long");
  kit_.writeLine("as you do not use it for commercial purposes. Thank you for your support,");
  kit_.writeLine("and have fun with ZEV :-) ");
  kit_.writeLine("Please do not delete the file personal.zev, which will be created");
  kit_.writeLine("afterwards.");
  kit_.lineBreak();
  kit_.writeLine("Please enter your nodenumber and when possible of one of the following");
  kit_.writeLine("nets :");
  kit_.lineBreak();
  kit_.writeLine("- AlarmNet   - in the Netherlands      - zone 64");
  kit_.writeLine("- DigitalNet - in the Netherlands      - zone 15");
  kit_.writeLine("- FidoNet    - everywhere in the world - zone 1, 2 and 3");
  kit_.lineBreak();
  kit_.write("Enter nodenumber : ");
  kit_.readLine(reply, kit::kMaxText);
  // The reply is stored without any check of its form. Unlike at the path prompt, a single blank
  // counts as an answer here.
  if (!reply.empty()) netmailSettings.nodeNumber = reply;

  // A reference, so settleEntry changes the setting itself. Typing c:\mail probes C:\MAIL\*.* but
  // stores C:\MAIL; Enter alone keeps a loaded path without probing it.
  std::string& path = netmailSettings.netmailPath;
  kit_.clearWindow();
  // The directory passes when it holds any ordinary file.
  settleEntry(path, {.suffix = "\\*.*",
                     .entryKeepsSuffix = false,
                     .warning = "Warning ! Netmail-path not found..."});

  kit_.clearWindow();
  kit_.writeLine("The following has been entered :");
  kit_.lineBreak();
  kit_.write("Sysopname    : ");
  kit_.writeLine(netmailSettings.sysopName);
  kit_.lineBreak();
  kit_.write("Nodenumber   : ");
  kit_.writeLine(netmailSettings.nodeNumber);
  kit_.lineBreak();
  kit_.write("Netmail-path : ");
  kit_.writeLine(path);
  kit_.lineBreak();

  // The path holds this value after a reply of 0, or after Enter alone when there was no earlier
  // path. Leaving here keeps an existing NETMAIL.ZEV as it is, so a name or node number just typed
  // is not saved.
  if (path == kDisabled) {
    kit_.writeLine("Netmail-path must be entered. NETMAIL.ZEV not created or changed.");
    // zevconf's pause leaves its key unread, and nothing reads the keyboard
    // after this: the key goes to whatever runs after the program.
    kit_.waitForKey();
    return;
  }
  kit_.write("Do you want to write this to NETMAIL.ZEV ? ");
  kit_.askYesNo(yesNoAnswer);
  // The three values go out one per line, in the order loadSettings reads them back.
  if (yesNoAnswer == 'Y') saveNetmailFile();
}

}  // namespace zev::config
