#include "batch/creator.hpp"
#include "platform/dos_files.hpp"
#include "platform/terminal.hpp"

int main() {
  return zev::runOnTerminal("zevbatch", [](zev::ConsoleDevice& d) {
    zev::dos::FileSystem fs;
    return zev::batch::runCreator(d, fs);
  });
}
