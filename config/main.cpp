#include "config/configurator.hpp"
#include "platform/dos_files.hpp"
#include "platform/terminal.hpp"

int main() {
  return zev::runOnTerminal("zevconf", [](zev::ConsoleDevice& d) {
    zev::dos::FileSystem fs;
    return zev::config::runConfigurator(d, fs);
  });
}
