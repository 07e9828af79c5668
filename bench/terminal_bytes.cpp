// Prints how many bytes the terminal writer sends for three whole runs (the
// typical zevbatch run, the run declined at the first question, zevconf with
// Enter at every entry from an empty folder) on two terminals, next to what
// ncurses sends for the same screens and to the least any writer could send.
// It measures bytes, not time, so the figures are the same on every machine.
//
//   build-release/terminal_bytes
//
// Last, the writer's work per frame for three kinds of change: the cells it
// looks at and the time a frame takes on this machine.
//
// ncurses replays each frame through newterm on a file, one doupdate per
// frame, painting every cell with its colour pair: once with light grey on
// black as the terminal's default colours (assume_default_colors, so those
// cells need no colour at all, which our programs may not assume), and once
// with every colour explicit. The lower bound is the glyph bytes of the cells
// that really change from frame to frame, moves and colours free.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "batch/creator.hpp"
#include "config/configurator.hpp"
#include "platform/console_device.hpp"
#include "platform/cp437.hpp"
#include "platform/dos_files.hpp"
#include "platform/terminal_caps.hpp"
#include "platform/terminal_writer.hpp"
#include "platform/unix/terminfo.hpp"

#if ZEV_BENCH_NCURSES
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#endif

namespace {

// Keys from a script, Ctrl-Break once they run out; every presented screen
// is kept.
class RecordingDevice : public zev::ConsoleDevice {
 public:
  explicit RecordingDevice(const std::string& keys) {
    for (const char c : keys) keys_.push_back(static_cast<std::uint8_t>(c));
  }
  void present(const zev::Screen& screen) override { frames_.push_back(screen); }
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
  const std::vector<zev::Screen>& frames() const { return frames_; }

 private:
  std::deque<std::uint8_t> keys_;
  std::vector<zev::Screen> frames_;
};

struct Run {
  const char* name;
  int status = 0;
  std::vector<zev::Screen> frames;
};

Run record(const char* name, const std::string& keys,
           const std::function<int(zev::ConsoleDevice&, const zev::dos::FileSystem&)>& program) {
  char folder[] = "/tmp/zev-terminal-bytes-XXXXXX";
  Run run{name, 1, {}};
  if (::mkdtemp(folder) == nullptr) return run;
  RecordingDevice device(keys);
  const zev::dos::FileSystem files(folder);
  run.status = program(device, files);
  std::filesystem::remove_all(folder);
  run.frames = device.frames();
  return run;
}

// A terminal's line discipline turns each line feed into CR LF unless told
// otherwise (ONLCR), and the programs find it so.
std::uint64_t ourBytes(const Run& run, const zev::TerminalCaps& caps) {
  zev::TerminalWriter writer(caps, zev::cp437::GlyphSet::utf8());
  writer.setLineFeedReturns(true);
  for (const zev::Screen& screen : run.frames) writer.frame(screen);
  return writer.counters().bytes;
}

// With `blanks`, a blank that changes counts as one byte too; without, only
// the glyphs count (an erase does the blanks).
std::uint64_t lowerBound(const Run& run, bool blanks) {
  std::uint64_t bytes = 0;
  zev::Screen before;  // the terminal at start: blanks in light grey on black
  for (const zev::Screen& screen : run.frames) {
    for (int row = 1; row <= zev::kScreenRows; ++row)
      for (int column = 1; column <= zev::kScreenColumns; ++column) {
        const zev::Cell& now = screen.cellAt(column, row);
        const zev::Cell& was = before.cellAt(column, row);
        const bool blankNow = zev::cp437::toUnicode(now.ch) == U' ';
        const bool blankWas = zev::cp437::toUnicode(was.ch) == U' ';
        const bool same = blankNow && blankWas
                              ? zev::backgroundOf(now.attr) == zev::backgroundOf(was.attr)
                              : now == was;
        if (same) continue;
        if (blankNow && !blanks) continue;
        std::string glyph;
        zev::cp437::appendUtf8(glyph, zev::cp437::toUnicode(now.ch));
        bytes += glyph.size();
      }
    before = screen;
  }
  return bytes;
}

#if ZEV_BENCH_NCURSES
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::uint64_t ncursesBytes(const Run& run, const char* term, bool defaultColours) {
  std::FILE* out = std::tmpfile();
  std::FILE* in = std::fopen("/dev/null", "r");
  if (out == nullptr || in == nullptr) return 0;
  ::setenv("LINES", "25", 1);
  ::setenv("COLUMNS", "80", 1);
  SCREEN* screen = ::newterm(term, out, in);
  if (screen == nullptr) return 0;
  ::set_term(screen);
  ::start_color();
  if (defaultColours) ::assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  for (int bg = 0; bg < 8; ++bg)
    for (int fg = 0; fg < 16; ++fg)
      ::init_pair(static_cast<short>(1 + bg * 16 + fg), static_cast<short>(fg),
                  static_cast<short>(bg));
  ::typeahead(-1);
  for (const zev::Screen& frame : run.frames) {
    for (int row = 1; row <= zev::kScreenRows; ++row)
      for (int column = 1; column <= zev::kScreenColumns; ++column) {
        const zev::Cell& cell = frame.cellAt(column, row);
        const int fg = zev::foregroundOf(cell.attr);
        const int ansiFg = kAnsiOfPc[fg & 7] + (fg >= 8 ? 8 : 0);
        const int ansiBg = kAnsiOfPc[zev::backgroundOf(cell.attr)];
        int pair = 1 + ansiBg * 16 + ansiFg;
        if (defaultColours && ansiFg == 7 && ansiBg == 0) pair = 0;
        const wchar_t glyph[2] = {static_cast<wchar_t>(zev::cp437::toUnicode(cell.ch)), 0};
        cchar_t c{};
        setcchar(&c, glyph, zev::blinks(cell.attr) ? A_BLINK : A_NORMAL,
                   static_cast<short>(pair), nullptr);
        mvwadd_wch(stdscr, row - 1, column - 1, &c);
      }
    wmove(stdscr, frame.cursorRow() - 1, frame.cursorColumn() - 1);
    wnoutrefresh(stdscr);
    ::doupdate();
  }
  std::fflush(out);
  const long bytes = std::ftell(out);
  ::delscreen(screen);
  std::fclose(out);
  std::fclose(in);
  return bytes < 0 ? 0 : static_cast<std::uint64_t>(bytes);
}
#endif

}  // namespace

int main() {
  std::setlocale(LC_ALL, "C.UTF-8");
  const auto creator = [](zev::ConsoleDevice& device, const zev::dos::FileSystem& files) {
    return zev::batch::runCreator(device, files);
  };
  const auto configurator = [](zev::ConsoleDevice& device, const zev::dos::FileSystem& files) {
    return zev::config::runConfigurator(device, files);
  };
  // The typical run: a hack scan to disk with archives of c:, the empty-report
  // and archive-bit options, the line appended to night.bat, then N.
  const std::string typical = std::string("x ") + "y" + "yny" + "c:\r" + "n" + "x" + "nnny" +
                              " " + "ynnn" + "y" + "night\r" + " " + "n";
  // zevconf: Y to both dialogues and Enter at every entry; the netmail
  // values are refused without a file, and N leaves.
  const std::string allEnter = std::string("y") + "\r\r\r\r\r\r" + "y" + "y" + "\r\r\r" + "n";
  const Run runs[] = {
      record("typical zevbatch run", typical, creator),
      record("zevbatch declined at the first question", "x n", creator),
      record("zevconf, Enter everywhere, empty folder", allEnter, configurator),
  };
  const char* const terminals[] = {"xterm-256color", "tmux-256color"};

  bool ok = true;
  for (const Run& run : runs) {
    std::printf("%s (status %d, %zu frames)\n", run.name, run.status, run.frames.size());
    ok = ok && run.status == 0;
    const std::uint64_t bound = lowerBound(run, false);
    std::printf("  changed glyphs %llu bytes, with the changed blanks %llu\n",
                static_cast<unsigned long long>(bound),
                static_cast<unsigned long long>(lowerBound(run, true)));
    for (const char* term : terminals) {
      const zev::TerminalCaps caps = zev::decideCaps(term, zev::readTerminfo(term), false);
      const std::uint64_t ours = ourBytes(run, caps);
      std::printf("  TERM=%-15s ours %6llu", term, static_cast<unsigned long long>(ours));
#if ZEV_BENCH_NCURSES
      const std::uint64_t withDefault = ncursesBytes(run, term, true);
      const std::uint64_t explicitColours = ncursesBytes(run, term, false);
      std::printf("  ncurses %6llu (explicit colours %6llu)  ours/ncurses %.2f"
                  "  glyphs/ncurses %.2f\n",
                  static_cast<unsigned long long>(withDefault),
                  static_cast<unsigned long long>(explicitColours),
                  withDefault == 0 ? 0.0 : static_cast<double>(ours) / static_cast<double>(withDefault),
                  withDefault == 0 ? 0.0 : static_cast<double>(bound) / static_cast<double>(withDefault));
#else
      std::printf("  (built without ncursesw: no comparison)\n");
#endif
    }
  }

  // The typical run frame by frame, on xterm-256color and in the plain ANSI
  // set the writer sends where it knows nothing of the terminal.
  for (const char* term : {"xterm-256color", "plain ANSI"}) {
    const zev::TerminalCaps caps = std::string(term) == "plain ANSI"
                                       ? zev::TerminalCaps::plainAnsi()
                                       : zev::decideCaps(term, zev::readTerminfo(term), false);
    zev::TerminalWriter writer(caps, zev::cp437::GlyphSet::utf8());
    writer.setLineFeedReturns(true);
    std::vector<std::size_t> sizes;
    for (const zev::Screen& screen : runs[0].frames) sizes.push_back(writer.frame(screen).size());
    std::vector<std::size_t> later(sizes.begin() + 1, sizes.end());
    std::sort(later.begin(), later.end());
    std::printf("typical run, %s: %llu bytes, first frame (clears) %zu, later frames median %zu, "
                "largest %zu; %llu cells painted, %llu scrolls\n",
                term, static_cast<unsigned long long>(writer.counters().bytes), sizes.front(),
                later.empty() ? 0 : later[later.size() / 2], later.empty() ? 0 : later.back(),
                static_cast<unsigned long long>(writer.counters().cells),
                static_cast<unsigned long long>(writer.counters().scrolls));
  }

  // One cell changed, the cursor moving one column on: a typed character.
  zev::TerminalWriter writer(zev::TerminalCaps::plainAnsi(), zev::cp437::GlyphSet::utf8());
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

  // The work per frame, on xterm-256color: cells looked at and time, for a
  // typed character (one cell), a line written at the bottom of the window
  // (a scroll), and a full repaint (every cell changes). Time is the mean of
  // many frames on this machine; the cells are the same everywhere.
  const zev::TerminalCaps xterm =
      zev::decideCaps("xterm-256color", zev::readTerminfo("xterm-256color"), false);
  struct Load {
    const char* name;
    void (*change)(zev::Screen&, int);
  };
  const Load loads[] = {
      {"one typed character", [](zev::Screen& s, int i) {
         if (s.whereX() >= 70) s.gotoXY(1, s.whereY());
         s.write(std::string(1, static_cast<char>('a' + i % 26)));
       }},
      {"a line scrolled in", [](zev::Screen& s, int i) {
         s.gotoXY(1, 23);
         s.write("line " + std::to_string(i) + " of the window");
         s.lineBreak();
       }},
      {"full repaint", [](zev::Screen& s, int i) {
         s.setWindow(1, 1, 80, 25);
         s.setAttribute(static_cast<zev::Attribute>(i % 2 == 0 ? 0x1F : 0x70));
         s.clearWindow();
         for (int row = 1; row <= 25; ++row) {
           s.gotoXY(1, row);
           s.write(std::string(79, static_cast<char>('A' + (row + i) % 26)));
         }
         s.setWindow(1, 3, 80, 25);
       }},
  };
  for (const Load& load : loads) {
    zev::TerminalWriter timed(xterm, zev::cp437::GlyphSet::utf8());
    timed.setLineFeedReturns(true);
    zev::Screen s = runs[0].frames.back();
    s.setWindow(1, 3, 80, 25);
    s.gotoXY(1, 23);
    timed.frame(s);
    constexpr int kFrames = 20000;
    const auto before = timed.counters();
    double nanoseconds = 0;
    for (int i = 0; i < kFrames; ++i) {
      load.change(s, i);
      const auto start = std::chrono::steady_clock::now();
      const std::string out = timed.frame(s);
      nanoseconds += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    const auto& after = timed.counters();
    std::printf("per frame, %-20s %6.0f ns, %5.1f cells looked at, %5.1f rows, %6.1f bytes\n",
                load.name, nanoseconds / kFrames,
                static_cast<double>(after.cellsLookedAt - before.cellsLookedAt) / kFrames,
                static_cast<double>(after.rowsLookedAt - before.rowsLookedAt) / kFrames,
                static_cast<double>(after.bytes - before.bytes) / kFrames);
  }
  return ok ? 0 : 1;
}
