#include "config/configurator.hpp"

#include "kit/program.hpp"

namespace zev::config {

void Configurator::run() {
  showWelcomeScreen();
  loadSettings();
  editToolPaths();
  editNetmailSettings();
  kit_.clearWindow();
  kit_.writeLine("Thanks for using Zevrak Configuration !");
}

void Configurator::showWelcomeScreen() {
  kit_.openScreenFrame(kTitle);
  kit_.writeLine("Welcome to Zevrak (ZEV) - Configuration!");
  kit_.lineBreak();
  kit_.writeLine("ZEV has several main objectives :");
  kit_.lineBreak();
  kit_.writeLine("-> Scanning your drives for hacks");
  kit_.writeLine("-> Scanning archives for viruses");
  kit_.writeLine("-> A netmail function for sysops and points, for bulletin-board systems");
  kit_.lineBreak();
  kit_.writeLine("That is why ZEV needs a little configuration when you want to use all of");
  kit_.writeLine("its options.");
  kit_.lineBreak();
  // The key that ends this pause stays unread: the tool-path dialogue's first
  // question takes it, so a Y or N here answers that question at once.
  kit_.waitForKey();
  netmailFileValid = false;
  pathsFileFound = false;
}

int runConfigurator(ConsoleDevice& device, const dos::FileSystem& files) {
  return kit::runProgram<Configurator>(device, files, kConfigKit);
}

}  // namespace zev::config
