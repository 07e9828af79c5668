// The ncurses side of terminal_latency: a small curses program that reads
// keys and draws the screens one of our programs would draw for them. The
// screens were recorded beforehand by the benchmark and come as a file of
// frames, each holding only the cells that changed since the one before (as
// a curses program writes only what its dialogue changes) and the key count
// at which it is shown:
//
//   ncurses_peer FRAMES
//
// The file: the 8 bytes "ZEVPEER1", then frames, each a 12-byte head (key
// count, repeats, cursor row, cursor column, changed cells; little-endian)
// and 8 bytes per changed cell (row, column, colour pair, blink, code
// point). A frame with repeats n is shown again, unchanged, after each of
// the n keys that follow it, which is how a long paste into a full entry
// stays a few bytes. Pair 0 is light grey on black, the terminal's own
// colours; pair 1 + 16 * bg + fg any other.
//
// Every key is one byte and one getch(); each frame is one doupdate(), with
// ncurses's own check for type-ahead left on.
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cwchar>

namespace {

struct Head {
  std::uint32_t key = 0;
  std::uint32_t repeats = 0;
  int cursorRow = 1;
  int cursorColumn = 1;
  int cells = 0;
};

std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool readHead(std::FILE* in, Head& head) {
  unsigned char b[12];
  if (std::fread(b, 1, sizeof b, in) != sizeof b) return false;
  head.key = le32(b);
  head.repeats = le32(b + 4);
  head.cursorRow = b[8];
  head.cursorColumn = b[9];
  head.cells = b[10] | b[11] << 8;
  return true;
}

// Paints the frame's changed cells into stdscr and shows it.
bool draw(std::FILE* in, const Head& head) {
  for (int i = 0; i < head.cells; ++i) {
    unsigned char b[8];
    if (std::fread(b, 1, sizeof b, in) != sizeof b) return false;
    const wchar_t glyph[2] = {static_cast<wchar_t>(le32(b + 4)), 0};
    cchar_t cell{};
    setcchar(&cell, glyph, b[3] != 0 ? A_BLINK : A_NORMAL, static_cast<short>(b[2]), nullptr);
    mvwadd_wch(stdscr, b[0] - 1, b[1] - 1, &cell);
  }
  wmove(stdscr, head.cursorRow - 1, head.cursorColumn - 1);
  wnoutrefresh(stdscr);
  doupdate();
  return true;
}

void show() {
  wnoutrefresh(stdscr);
  doupdate();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ncurses_peer FRAMES\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  char magic[8];
  if (in == nullptr || std::fread(magic, 1, sizeof magic, in) != sizeof magic) {
    std::fprintf(stderr, "ncurses_peer: cannot read %s\n", argv[1]);
    return 2;
  }
  std::setlocale(LC_ALL, "");
  initscr();
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  start_color();
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  for (short bg = 0; bg < 8; ++bg)
    for (short fg = 0; fg < 16; ++fg)
      init_pair(static_cast<short>(1 + bg * 16 + fg), fg, bg);

  std::uint32_t keys = 0;
  Head head;
  bool more = readHead(in, head);
  int status = 0;
  for (;;) {
    while (more && head.key <= keys) {
      if (!draw(in, head)) {
        status = 2;
        more = false;
        break;
      }
      for (std::uint32_t r = 0; r < head.repeats; ++r) {
        if (getch() == ERR) {
          more = false;
          break;
        }
        ++keys;
        show();
      }
      if (more) more = readHead(in, head);
    }
    if (!more) break;
    if (getch() == ERR) {
      status = 1;
      break;
    }
    ++keys;
  }
  endwin();
  std::fclose(in);
  return status;
}
