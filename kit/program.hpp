// How both programs start a run and end it: the console, the DOS file layer,
// the kit with the program's own behaviour, one fresh record of the
// program's state, and the exit status of whichever ending came.
#pragma once

#include <functional>
#include <string_view>

#include "kit/kit.hpp"
#include "platform/console_device.hpp"
#include "platform/dos_files.hpp"

namespace zev::kit {

// A program's dialogue over the kit and the file layer it is to use.
using Dialogue = std::function<void(Kit&, const dos::FileSystem&)>;

// Runs `dialogue` on `device` with a kit of `behaviour` and returns the exit
// status. The files it gets are `files` checked for endings: a Ctrl-C or a
// signal during a long file operation (a huge settings file, a folder of
// many thousand entries) ends the program between two blocks or two
// directory entries, not when the operation is done.
int runProgram(ConsoleDevice& device, const dos::FileSystem& files, Behaviour behaviour,
               const Dialogue& dialogue);

// The same for a program whose state is one record, `State(kit, files)`,
// made for this run alone and run by its run().
template <typename State>
int runProgram(ConsoleDevice& device, const dos::FileSystem& files, Behaviour behaviour) {
  return runProgram(device, files, behaviour,
                    [](Kit& kit, const dos::FileSystem& checked) { State(kit, checked).run(); });
}

// What a program's main does: `run` on the process's terminal, over the
// system's files from the current directory; returns the exit status.
int runMain(std::string_view programName,
            int (&run)(ConsoleDevice& device, const dos::FileSystem& files));

}  // namespace zev::kit
