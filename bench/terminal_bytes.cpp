// Prints how many bytes the terminal writer sends for the typical zevbatch
// run and for small changes: the figures a comparison with other terminal
// writers starts from. It measures bytes, not time, so the numbers are the
// same on every machine.
//
//   build/terminal_bytes
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/creator.hpp"
#include "platform/console_device.hpp"
#include "platform/dos_files.hpp"
#include "platform/terminal_writer.hpp"

namespace {

// Keys from a script; every presented screen goes through a TerminalWriter
// and the size of each frame is noted.
class MeasuringDevice : public zev::ConsoleDevice {
 public:
  explicit MeasuringDevice(const std::string& keys) : writer_(true) {
    for (const char c : keys) keys_.push_back(static_cast<std::uint8_t>(c));
  }
  void present(const zev::Screen& screen) override {
    frameBytes_.push_back(writer_.frame(screen).size());
  }
  zev::Key waitForKey() override {
    return keys_.empty() ? zev::Key::ctrlBreak() : zev::Key::character(keys_.front());
  }
  zev::Key readKey() override {
    if (keys_.empty()) return zev::Key::ctrlBreak();
    const std::uint8_t c = keys_.front();
    keys_.pop_front();
    return zev::Key::character(c);
  }
  void dropTypeAhead() override { keys_.clear(); }

  const std::vector<std::size_t>& frameBytes() const { return frameBytes_; }
  const zev::TerminalWriter& writer() const { return writer_; }

 private:
  zev::TerminalWriter writer_;
  std::deque<std::uint8_t> keys_;
  std::vector<std::size_t> frameBytes_;
};

std::size_t median(std::vector<std::size_t> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main() {
  char folder[] = "/tmp/zev-terminal-bytes-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 1;

  // The typical run: a hack scan to disk with archives of c:, the empty-report
  // and archive-bit options, the line appended to night.bat, then N.
  const std::string keys = std::string("x ") + "y" + "yny" + "c:\r" + "n" + "x" + "nnny" + " " +
                           "ynnn" + "y" + "night\r" + " " + "n";
  MeasuringDevice device(keys);
  const zev::dos::FileSystem files(folder);
  const int status = zev::batch::runCreator(device, files);
  std::filesystem::remove_all(folder);

  const auto& frames = device.frameBytes();
  std::vector<std::size_t> later(frames.begin() + 1, frames.end());
  std::printf("typical zevbatch run (status %d)\n", status);
  std::printf("  frames                 %zu\n", frames.size());
  std::printf("  bytes in all           %llu\n",
              static_cast<unsigned long long>(device.writer().counters().bytes));
  std::printf("  first frame (clears)   %zu bytes\n", frames.front());
  std::printf("  later frames, median   %zu bytes\n", median(later));
  std::printf("  later frames, largest  %zu bytes\n",
              later.empty() ? 0 : *std::max_element(later.begin(), later.end()));
  std::printf("  cells painted          %llu\n",
              static_cast<unsigned long long>(device.writer().counters().cells));

  // One cell changed, the cursor moving one column on: a typed character.
  zev::TerminalWriter writer(true);
  zev::Screen screen;
  screen.write("Enter batch-filename without the extension (.BAT) : ");
  writer.frame(screen);
  screen.write("n");
  const std::size_t typed = writer.frame(screen).size();
  screen.gotoXY(1, 23);
  screen.setTextColor(14);
  screen.write("Z");
  const std::size_t elsewhere = writer.frame(screen).size();
  const std::size_t unchanged = writer.frame(screen).size();
  std::printf("one typed character      %zu bytes\n", typed);
  std::printf("one cell elsewhere, new colour  %zu bytes\n", elsewhere);
  std::printf("nothing changed          %zu bytes\n", unchanged);
  return status == 0 ? 0 : 1;
}
