// The tool-path dialogue: the six outside programs, screen by screen, then
// the summary and the question that writes PATHS.ZEV.
#include "config/configurator.hpp"

namespace zev::config {

void Configurator::editToolPaths() {
  kit_.clearWindow();
  kit_.writeLine("With ZEV you can scan archives for viruses. ZEV has a \"shell-function\" for ");
  kit_.writeLine("the programs ARJ, PKZIP, LHA, McAfee's Scan, TBAV and F-Prot. ZEV controls");
  kit_.writeLine("everything.");
  kit_.lineBreak();
  if (pathsFileFound) {
    kit_.writeLine("ZEV has found that there is a file named PATHS.ZEV in the current directory.");
    kit_.write("Do you want to change this file ? ");
  } else {
    kit_.writeLine("Do you want to create the file PATHS.ZEV where you can store your paths to the");
    kit_.write("programs mentioned above ? ");
  }
  // The first key read since the welcome pause: the key that ended it is
  // still waiting and answers here.
  kit_.askYesNo(yesNoAnswer);
  if (yesNoAnswer != 'Y') return;

  for (const ToolScreen& tool : kToolScreens) {
    std::string& entry = toolPathTable[tool.slot];
    kit_.clearWindow();
    kit_.writeLine(tool.heading);
    kit_.lineBreak();
    if (tool.slot == ToolSlot::NSC) {
      kit_.writeLine("Note : Older versions are not supported by ZEV !!");
      kit_.lineBreak();
    }
    settleEntry(entry,
                {.suffix = tool.executable, .entryKeepsSuffix = true, .warning = tool.warning});
  }

  kit_.clearWindow();
  kit_.writeLine("The following paths have been entered :");
  kit_.lineBreak();
  for (const ToolScreen& tool : kToolScreens) {
    kit_.write(tool.summaryLabel);
    kit_.writeLine(toolPathTable[tool.slot]);
  }
  kit_.lineBreak();
  kit_.write("Do you want to create a new PATHS.ZEV ? ");
  kit_.askYesNo(yesNoAnswer);
  if (yesNoAnswer == 'Y') savePathsFile();
}

}  // namespace zev::config
