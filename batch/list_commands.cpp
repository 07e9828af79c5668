#include "batch/creator.hpp"

namespace zev::batch {

namespace {
constexpr std::string_view kListQuestion = "Do you want to create this list ? <Y,N> ";
}  // namespace

// The list commands stand alone on a line and take no options, so they are
// appended without a trailing blank and never shown on row 21 before review.
void Creator::askListCommands() {
  kit_.clearWindow();
  writeLines({
      "ZEV can create a list of the hacks found in its source. This list is",
      "brought up to date with every new version of ZEV.",
      "",
      "The output is sent to the file HACKS.ZEV.",
      "",
  });
  kit_.write(kListQuestion);
  askYesNo();
  if (answeredYes()) {
    appendToken("L");
    return;
  }

  kit_.clearWindow();
  writeLines({
      "As a sysop of a bulletin board you can have the file BADFILES.CTL created.",
      "The meaning of this list is explained in the manual of your board software.",
      "",
  });
  kit_.write(kListQuestion);
  askYesNo();
  if (answeredYes()) {
    appendToken("B");
    return;
  }

  kit_.clearWindow();
  writeLines({
      "You haven't chosen a command that can be used in a batch-file for ZEV !",
      "",
      "ZEV will also work as a File Finder with the command :",
      "",
      "ZEV F <string>         e.g. ZEV F COM => COMMAND.COM will be found...",
      "",
      "Also see in the manual for more !",
      "",
  });
  kit_.waitForKey();
  finishCreator();
}

}  // namespace zev::batch
