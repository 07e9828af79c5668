/*
 * Runs a scripted dialogue in this process and keeps what it showed. The device serves the
 * script's bytes as keys, files each presented frame under the step whose keys the program has
 * asked for, and passes it with that key count to two writers of replay files. Both writers hold
 * their newest record back, so that later keys without a change can be counted into it, and write
 * it when the next record begins or on close().
 */
#include "bench/latency/recording.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>

#include "batch/creator.hpp"
#include "config/configurator.hpp"
#include "platform/console_device.hpp"
#include "platform/cp437.hpp"
#include "platform/dos_files.hpp"
#include "platform/terminal_caps.hpp"
#include "platform/terminal_writer.hpp"
#include "platform/unix/terminfo.hpp"

namespace zev::latency {

namespace {

void putLe32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

class PeerFrames {
 public:
  explicit PeerFrames(std::FILE* out) : out_(out) { std::fputs("ZEVPEER1", out_); }

  void frame(std::uint32_t keysRead, const zev::Screen& screen) {
    const bool same = have_ && (screen == previous_ || unchangedLook(screen));
    // An unchanged frame is only counted if it comes exactly one key after those the record
    // covers. With key 3 and one repeat pending (keys 3 and 4), the same screen at key 5 makes two
    // repeats; at key 4 again, or at key 7, it starts a new record without cells.
    if (same && pending_.key + pending_.repeats + 1 == keysRead) {
      ++pending_.repeats;
      return;
    }
    flush();
    pending_ = Pending{keysRead, 0, screen.cursorRow(), screen.cursorColumn(), {}};
    // The first frame is compared with a default Screen, so a reader of the file has to start from
    // that same blank.
    const zev::Screen blankScreen;
    const zev::Screen& before = have_ ? previous_ : blankScreen;
    for (int row = 1; row <= kRows; ++row)
      for (int column = 1; column <= kColumns; ++column) {
        const zev::Cell& now = screen.cellAt(column, row);
        if (now == before.cellAt(column, row)) continue;
        const Look look = lookOf(now);
        // Pair 0 is kept for 7 on 0, and the others move up by one. Bright 15 on 4 gives 1 + 4 *
        // 16 + 15 = 80; the largest, 15 on 7, gives 128 and still fits the byte.
        const int pair = look.fg == 7 && look.bg == 0 ? 0 : 1 + look.bg * 16 + look.fg;
        std::string& c = pending_.cells;
        c.push_back(static_cast<char>(row));
        c.push_back(static_cast<char>(column));
        c.push_back(static_cast<char>(pair));
        c.push_back(look.blink ? 1 : 0);
        putLe32(c, static_cast<std::uint32_t>(look.ch));
      }
    previous_ = screen;
    have_ = true;
  }

  void close() {
    flush();
    std::fclose(out_);
  }

 private:
  struct Pending {
    std::uint32_t key = 0;
    std::uint32_t repeats = 0;
    int row = 1, column = 1;
    std::string cells;
  };

  bool unchangedLook(const zev::Screen& screen) const {
    if (screen.cursorRow() != previous_.cursorRow() ||
        screen.cursorColumn() != previous_.cursorColumn())
      return false;
    for (int row = 1; row <= kRows; ++row)
      for (int column = 1; column <= kColumns; ++column)
        if (!(screen.cellAt(column, row) == previous_.cellAt(column, row))) return false;
    return true;
  }

  void flush() {
    // The first call comes before a frame is pending; writing then would put an empty record ahead
    // of the first one.
    if (!started_) {
      started_ = true;
      return;
    }
    std::string head;
    putLe32(head, pending_.key);
    putLe32(head, pending_.repeats);
    head.push_back(static_cast<char>(pending_.row));
    head.push_back(static_cast<char>(pending_.column));
    // A cell takes eight bytes in frame(): row, column, pair, blink and four for the character.
    // The divisor has to follow that layout.
    const std::size_t cells = pending_.cells.size() / 8;
    head.push_back(static_cast<char>(cells & 0xFF));
    head.push_back(static_cast<char>(cells >> 8));
    std::fwrite(head.data(), 1, head.size(), out_);
    std::fwrite(pending_.cells.data(), 1, pending_.cells.size(), out_);
  }

  std::FILE* out_;
  zev::Screen previous_;
  bool have_ = false;
  bool started_ = false;
  Pending pending_;
};

// The floor peer's file: for each frame the bytes our terminal writer sends
// for it on this benchmark's terminal, where a line feed goes as CR LF.
class FloorFrames {
 public:
  explicit FloorFrames(std::FILE* out)
      : out_(out),
        writer_(zev::decideCaps("xterm-256color", zev::readTerminfo("xterm-256color"), false),
                zev::cp437::GlyphSet::utf8()) {
    std::fputs("ZEVFLOR1", out_);
    writer_.setLineFeedReturns(true);
  }

  void frame(std::uint32_t keysRead, const zev::Screen& screen) {
    const std::string bytes = writer_.frame(screen);
    // Bytes can be joined only while no repeats are counted: they belong to the record's own key,
    // and after a repeat they would be filed under too early a key.
    if (started_ && keysRead == pending_.key && pending_.repeats == 0) {
      pending_.bytes += bytes;  // one more frame for the same key
      return;
    }
    if (started_ && bytes.empty() && keysRead == pending_.key + pending_.repeats + 1) {
      ++pending_.repeats;
      return;
    }
    flush();
    pending_ = Pending{keysRead, 0, bytes};
    started_ = true;
  }

  void close() {
    flush();
    std::fclose(out_);
  }

 private:
  struct Pending {
    std::uint32_t key = 0;
    std::uint32_t repeats = 0;
    std::string bytes;
  };

  void flush() {
    if (!started_) return;
    std::string head;
    putLe32(head, pending_.key);
    putLe32(head, pending_.repeats);
    putLe32(head, static_cast<std::uint32_t>(pending_.bytes.size()));
    std::fwrite(head.data(), 1, head.size(), out_);
    std::fwrite(pending_.bytes.data(), 1, pending_.bytes.size(), out_);
  }

  std::FILE* out_;
  zev::TerminalWriter writer_;
  bool started_ = false;
  Pending pending_;
};

class RecordingDevice : public zev::ConsoleDevice {
 public:
  RecordingDevice(const Script& script, PeerFrames& peer, FloorFrames& floor)
      : peer_(peer), floor_(floor) {
    std::uint32_t total = 0;
    boundaries_.push_back(0);
    for (const Step& step : script.steps) {
      for (const char c : step.bytes) keys_.push_back(static_cast<std::uint8_t>(c));
      total += static_cast<std::uint32_t>(step.bytes.size());
      boundaries_.push_back(total);
    }
    waits_.resize(boundaries_.size());
  }

  // Steps of 1 and 3 bytes give the boundaries 0, 1, 4: a frame goes to slot 0 while no key has
  // been asked for, to slot 1 after one, to slot 2 after two to four. A later frame in the same
  // slot replaces the earlier one, which leaves the last.
  void present(const zev::Screen& screen) override {
    while (next_ + 1 < boundaries_.size() && boundaries_[next_] < given_) ++next_;
    waits_[next_] = screen;
    peer_.frame(given_, screen);
    floor_.frame(given_, screen);
  }
  zev::Key waitForKey() override {
    // With the script used up the program gets Ctrl-Break, as no more keys can come. given_ stays,
    // so later frames keep to the slot already reached.
    if (keys_.empty()) return zev::Key::ctrlBreak();
    // Looking twice, or reading after a look, does not count a key again, since read_ rises only
    // in readKey().
    given_ = std::max(given_, read_ + 1);
    return zev::Key::character(keys_.front());
  }
  zev::Key readKey() override {
    if (keys_.empty()) return zev::Key::ctrlBreak();
    const std::uint8_t c = keys_.front();
    keys_.pop_front();
    ++read_;
    given_ = std::max(given_, read_);
    return zev::Key::character(c);
  }
  // The whole rest of the script is in the queue from the start, so this drops all of it.
  void dropTypeAhead() override { keys_.clear(); }

  // The screen at each wait: [0] before the first key, [i] once step i is
  // typed. The program shows there the last frame it presented before it
  // asked for a key it has not been given; a key it only looks at (the end
  // of a pause, left for whoever reads next) counts as given.
  std::vector<std::optional<zev::Screen>> waits() const {
    std::vector<std::optional<zev::Screen>> w = waits_;
    // A step without a frame of its own leaves the screen before it standing. Going upwards lets
    // one screen fill several empty slots in a row; slot 0 has nothing to copy, and record() gives
    // up if it is empty.
    for (std::size_t i = 1; i < w.size(); ++i)
      if (!w[i]) w[i] = w[i - 1];
    return w;
  }

 private:
  PeerFrames& peer_;
  FloorFrames& floor_;
  std::deque<std::uint8_t> keys_;
  std::vector<std::uint32_t> boundaries_;
  std::vector<std::optional<zev::Screen>> waits_;
  std::size_t next_ = 0;
  std::uint32_t read_ = 0;   // keys taken
  std::uint32_t given_ = 0;  // keys the program has asked for
};

}  // namespace

std::optional<Recorded> record(const Script& script, const std::string& folder, int index) {
  Recorded r;
  r.script = &script;
  r.peerFile = folder + "/frames-" + std::to_string(index);
  const std::string work = folder + "/record-" + std::to_string(index);
  std::filesystem::create_directory(work);
  r.floorFile = folder + "/floor-" + std::to_string(index);
  std::FILE* out = std::fopen(r.peerFile.c_str(), "wb");
  std::FILE* floorOut = std::fopen(r.floorFile.c_str(), "wb");
  if (out == nullptr || floorOut == nullptr) return std::nullopt;
  PeerFrames peer(out);
  FloorFrames floor(floorOut);
  RecordingDevice device(script, peer, floor);
  const zev::dos::FileSystem files(work);
  const int status = script.program == Program::Batch ? zev::batch::runCreator(device, files)
                                                      : zev::config::runConfigurator(device, files);
  // Closing writes each file's last pending record, which would otherwise be lost.
  peer.close();
  floor.close();
  std::filesystem::remove_all(work);
  if (status != 0) {
    std::fprintf(stderr, "terminal_latency: %s ends with status %d when recorded\n",
                 script.name.c_str(), status);
    return std::nullopt;
  }
  const auto waits = device.waits();
  for (std::size_t i = 0; i < waits.size(); ++i) {
    if (!waits[i]) {
      std::fprintf(stderr, "terminal_latency: %s shows no screen after step %zu\n",
                   script.name.c_str(), i);
      return std::nullopt;
    }
    r.waits.push_back(expectedOf(*waits[i]));
    // Entry 0 is false and only keeps the indexes in step with waits.
    r.changes.push_back(i > 0 && !sameScreen(r.waits[i - 1], r.waits[i]));
  }
  return r;
}

}  // namespace zev::latency
