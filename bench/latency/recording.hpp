// Recording: the dialogue runs here on a scripted device. Each present() is
// one frame; the screen the program shows when it waits after a step is the
// last frame before the step's keys are all read and the next one is asked
// for. The ncurses peer's file gets every frame as the cells it changes, the
// floor peer's the bytes our terminal writer sends for it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bench/latency/screens.hpp"
#include "bench/latency/scripts.hpp"

namespace zev::latency {

struct Recorded {
  const Script* script = nullptr;
  std::string peerFile;
  std::string floorFile;
  std::vector<Expected> waits;   // [0] the first frame, [i] after step i
  std::vector<bool> changes;     // [i]: step i changes the screen (i from 1)
};

// Runs `script` into the files of run `index` in `folder`; nothing when
// the run fails, said on stderr.
std::optional<Recorded> record(const Script& script, const std::string& folder, int index);

}  // namespace zev::latency
