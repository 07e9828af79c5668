/*
 * Joins terminal, kit and file layer for one run, so that an ending can stop file work too.
 */
#include "kit/program.hpp"

#include "platform/terminal.hpp"

namespace zev::kit {

int runProgram(ConsoleDevice& device, const dos::FileSystem& files, Behaviour behaviour,
               const Dialogue& dialogue) {
  Kit kit(device, behaviour);
  // A checkpoint the caller set stays in the chain.
  dos::FileSystem checkedFiles = files;
  // The hook holds a reference to kit, which must outlive it.
  checkedFiles.setCheckpoint([&kit, theirs = files.checkpoint()] {
    if (theirs) theirs();
    // May throw ProgramEnd through the file call under way; runDialogue turns it into the exit
    // status.
    kit.checkForEnding();
  });
  return runDialogue(kit, [&] { dialogue(kit, checkedFiles); });
}

int runMain(std::string_view programName,
            int (&run)(ConsoleDevice& device, const dos::FileSystem& files)) {
  return runOnTerminal(programName, [&run](ConsoleDevice& device) {
    const dos::FileSystem files;
    return run(device, files);
  });
}

}  // namespace zev::kit
