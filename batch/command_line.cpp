#include "batch/creator.hpp"

namespace zev::batch {

namespace {
constexpr int kCommandLineRow = 21;  // window row 21 is screen row 23
}  // namespace

void Creator::resetCommandLine() {
  CommandLine = "ZEV ";
  hackScanChosen = false;
  archiveScanChosen = false;
  diskOutputChosen = false;
}

void Creator::appendToken(std::string_view token) { kit::appendText(CommandLine, token); }

void Creator::showCommandLine() {
  const int x = kit_.whereX();
  const int y = kit_.whereY();
  kit_.gotoXY(1, kCommandLineRow);
  // Written over whatever stands there, nothing cleared: the line only grows
  // within a pass, so each showing covers the one before.
  kit_.setTextColor(kit::kCommandLineColour);
  kit_.write(CommandLine);
  kit_.setTextColor(kit::kTextColour);
  kit_.gotoXY(x, y);
}

}  // namespace zev::batch
