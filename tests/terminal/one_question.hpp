// One question through the kit on the real terminal, the way both programs
// ask theirs: the probe that the terminal and signal tests run in a child.
#pragma once

#include <string>

#include "kit/kit.hpp"
#include "platform/terminal.hpp"

namespace zev::test {

inline int askOneQuestion() {
  return runOnTerminal("probe", [](ConsoleDevice& device) {
    kit::Kit kit(device, {kit::FrameColours::KeepBackground, kit::PauseKey::Taken});
    return kit::runDialogue(kit, [&] {
      kit.openScreenFrame("T");
      kit.write("Question ? ");
      char answer = ' ';
      kit.askYesNo(answer);
      kit.writeLine(std::string("answer ") + answer);
    });
  });
}

}  // namespace zev::test
