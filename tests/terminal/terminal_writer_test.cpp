#include "platform/terminal_writer.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "batch/creator.hpp"
#include "config/configurator.hpp"
#include "platform/cp437.hpp"
#include "platform/dos_files.hpp"
#include "tests/support/scripted_device.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_seed.hpp"
#include "tests/support/terminal_oracle.hpp"
#include "tests/terminal/vt_model.hpp"

namespace zev {
namespace {

using test::VtModel;

// How a cell is meant to look on a terminal with `colours`: with eight,
// bold stands for the bright half; with none, bold alone.
struct Appearance {
  int fg, bg;
  bool bold, blink;
};
Appearance appearanceOf(Attribute a, Colours colours = Colours::Sixteen) {
  const int fg = test::ansiForeground(a);
  const int bg = test::ansiBackground(a);
  switch (colours) {
    case Colours::Sixteen: return {fg, bg, false, blinks(a)};
    case Colours::Eight: return {fg & 7, bg, fg >= 8, blinks(a)};
    case Colours::None: break;
  }
  return {-1, -1, fg >= 8, blinks(a)};
}

Screen screenOf(std::uint8_t fill, Attribute attr) {
  Screen s;
  s.setAttribute(attr);
  for (int row = 1; row <= kScreenRows; ++row)
    for (int column = 1; column <= kScreenColumns; ++column) {
      s.gotoXY(column, row);
      s.putAt(column, row, fill);
    }
  s.gotoXY(1, 1);
  return s;
}

// A model terminal that erases the way the writer's terminal does.
VtModel modelFor(const TerminalWriter& writer, int columns = 80, int rows = 25) {
  VtModel vt(columns, rows);
  vt.eraseWithDefaultColours(!writer.caps().eraseKeepsBackground);
  return vt;
}

// What the terminal shows equals the screen under the writer's row mapping,
// the cursor included, and nothing outside the screen's area was touched. A
// blank's foreground and bold cannot be seen; its background and blink can.
void expectShows(const VtModel& vt, const TerminalWriter& writer, const Screen& screen,
                 int vtColumns, int vtRows,
                 const std::array<char32_t, 256>* glyphs = nullptr) {
  ASSERT_TRUE(vt.faults().empty()) << vt.faults().front();
  ASSERT_TRUE(vt.regionReset());
  const Colours colours = writer.caps().colours;
  for (int row = 1; row <= vtRows; ++row)
    for (int column = 1; column <= vtColumns; ++column) {
      const int screenRow = test::screenRowShownOn(row, vtRows);
      if (screenRow != 0) {
        ASSERT_EQ(writer.terminalRowOf(screenRow), row);
      }
      const test::VtCell& shown = vt.at(column, row);
      if (screenRow == 0 || column > kScreenColumns) {
        // Blank in the default colours as the first clear left it; a scroll
        // may have moved such blanks, which nobody can see.
        EXPECT_TRUE(test::looksAlike(shown, test::VtCell{}))
            << "outside the screen at " << column << "," << row;
        continue;
      }
      const Cell& cell = screen.cellAt(column, screenRow);
      const Appearance want = appearanceOf(cell.attr, colours);
      test::VtCell wanted;
      wanted.ch = glyphs ? (*glyphs)[cell.ch] : cp437::toUnicode(cell.ch);
      wanted.fg = want.fg;
      wanted.bg = want.bg;
      wanted.bold = want.bold;
      wanted.blink = want.blink;
      ASSERT_TRUE(test::looksAlike(shown, wanted))
          << "at " << column << "," << row << ": U+" << std::hex
          << static_cast<std::uint32_t>(shown.ch) << " fg " << std::dec << shown.fg << " bg "
          << shown.bg << " bold " << shown.bold << " blink " << shown.blink << ", wanted U+"
          << std::hex << static_cast<std::uint32_t>(wanted.ch) << " fg " << std::dec << wanted.fg
          << " bg " << wanted.bg << " bold " << wanted.bold << " blink " << wanted.blink;
    }
}

void expectCursorAt(const VtModel& vt, int rows, const Screen& screen) {
  ASSERT_EQ(vt.cursorRow(), test::cursorRowOn(screen.cursorRow(), rows));
  ASSERT_EQ(vt.cursorColumn(), screen.cursorColumn());
}

// The terminals whose differences change what the writer may send.
struct Terminal {
  const char* name;
  TerminalCaps caps;
};

std::vector<Terminal> terminals() {
  TerminalCaps full = TerminalCaps::everything();
  TerminalCaps noBce = full;  // GNU screen's own entry
  noBce.eraseKeepsBackground = false;
  noBce.repeat = false;
  TerminalCaps noCsr = full;
  noCsr.scrollRegion = false;
  noCsr.deleteLines = false;
  TerminalCaps onlyDeleteLines = full;
  onlyDeleteLines.scrollRegion = false;
  TerminalCaps eight = full;  // the Linux console
  eight.colours = Colours::Eight;
  eight.repeat = false;
  TerminalCaps none = TerminalCaps::plainAnsi();  // a terminal without colours
  none.colours = Colours::None;
  none.scrollRegion = true;
  TerminalCaps noColor = full;  // NO_COLOR on an xterm
  noColor.colours = Colours::None;
  TerminalCaps bare = TerminalCaps::plainAnsi();
  bare.relativeMoves = false;
  bare.columnAddress = false;
  // The entries of tmux, GNU screen, the Linux console and VT100s clear by
  // erasing below the home position.
  noBce.clearByEraseBelow = true;
  eight.clearByEraseBelow = true;
  none.clearByEraseBelow = true;
  return {{"xterm-256color", full},
          {"no bce", noBce},
          {"no csr", noCsr},
          {"delete lines, no csr", onlyDeleteLines},
          {"8 colours", eight},
          {"no colours", none},
          {"NO_COLOR", noColor},
          {"plain ANSI", TerminalCaps::plainAnsi()},
          {"cursor addressing only", bare}};
}

// The screens of the three runs the byte counts are measured on.
std::vector<std::pair<const char*, std::vector<Screen>>> runs() {
  std::vector<std::pair<const char*, std::vector<Screen>>> all;
  const auto creator = [](const std::string& keys) {
    test::TempDir folder;
    test::ScriptedDevice device(keys);
    batch::runCreator(device, dos::FileSystem(folder.path()));
    return device.frames();
  };
  all.emplace_back("typical", creator(std::string("x ") + "y" + "yny" + "c:\r" + "n" + "x" +
                                      "nnny" + " " + "ynnn" + "y" + "night\r" + " " + "n"));
  all.emplace_back("declined", creator("x n"));
  test::TempDir folder;
  test::ScriptedDevice device(std::string("y") + "\r\r\r\r\r\r" + "y" + "y" + "\r\r\r" + "n");
  config::runConfigurator(device, dos::FileSystem(folder.path()));
  all.emplace_back("zevconf all Enter", device.frames());
  return all;
}

TEST(TerminalWriter, EveryFrameOfTheMeasuredRunsShowsExactlyOnEveryTerminal) {
  const auto measured = runs();
  for (const Terminal& terminal : terminals()) {
    for (const auto& [run, frames] : measured) {
      for (const auto& [rows, onlcr] : {std::pair{25, false}, std::pair{24, false},
                                        std::pair{25, true}, std::pair{24, true}}) {
        SCOPED_TRACE(std::string(terminal.name) + ", " + run + ", " + std::to_string(rows) +
                     " rows" + (onlcr ? ", LF returns" : ""));
        TerminalWriter writer(terminal.caps, cp437::GlyphSet::utf8(), 80, rows);
        writer.setLineFeedReturns(onlcr);
        VtModel vt = modelFor(writer, 80, rows);
        vt.lineFeedReturns(onlcr);
        for (std::size_t i = 0; i < frames.size(); ++i) {
          vt.apply(writer.frame(frames[i]));
          ASSERT_NO_FATAL_FAILURE(expectShows(vt, writer, frames[i], 80, rows)) << "frame " << i;
          ASSERT_NO_FATAL_FAILURE(expectCursorAt(vt, rows, frames[i])) << "frame " << i;
        }
      }
    }
  }
}

TEST(TerminalWriter, ErasesOnlyWhereTheTerminalKeepsTheBackground) {
  // The title row ends in blanks where 70 glyphs were.
  Screen screen;
  screen.write(std::string(70, 'x'));
  Screen cleared;
  cleared.write("text");
  for (const Terminal& terminal : terminals()) {
    SCOPED_TRACE(terminal.name);
    TerminalWriter writer(terminal.caps, cp437::GlyphSet::utf8());
    writer.frame(screen);
    const std::string out = writer.frame(cleared);
    const bool erases = terminal.caps.eraseKeepsBackground || terminal.caps.colours == Colours::None;
    EXPECT_EQ(out.find("\x1b[K") != std::string::npos, erases) << out;
    EXPECT_EQ(out.find("          ") != std::string::npos, !erases && !terminal.caps.repeat) << out;
  }
}

TEST(TerminalWriter, AScrolledWindowMovesOnTheTerminalAndOnlyTheNewRowsAreSent) {
  Screen screen;
  screen.write("Title row");
  screen.setWindow(1, 3, 80, 25);
  for (int line = 1; line <= 23; ++line) {
    screen.write("line " + std::to_string(line) + " of the window");
    screen.lineBreak();
  }
  for (const Terminal& terminal : terminals()) {
    for (const int rows : {25, 24, 30}) {
      SCOPED_TRACE(std::string(terminal.name) + ", " + std::to_string(rows) + " rows");
      Screen s = screen;
      TerminalWriter writer(terminal.caps, cp437::GlyphSet::utf8(), 80, rows);
      VtModel vt = modelFor(writer, 80, rows);
      vt.apply(writer.frame(s));
      s.write("one more line");
      s.lineBreak();
      const std::string out = writer.frame(s);
      vt.apply(out);
      ASSERT_NO_FATAL_FAILURE(expectShows(vt, writer, s, 80, rows));
      const bool scrolls = terminal.caps.scrollRegion || (terminal.caps.deleteLines && rows < 30);
      EXPECT_EQ(writer.counters().scrolls, scrolls ? 1U : 0U);
      if (scrolls) {
        EXPECT_EQ(out.find("line 5 of"), std::string::npos) << "an old row was sent again";
        EXPECT_NE(out.find("one more line"), std::string::npos);
      }
    }
  }
}

TEST(TerminalWriter, OfShiftsThatCostTheSameTheSmallestIsTaken) {
  // A full row of the window blanked: deleting one line and deleting the
  // whole window cost the same, and the one line is what is sent.
  Screen screen;
  screen.gotoXY(1, 3);
  screen.write(std::string(80, 'A'));
  TerminalWriter writer(TerminalCaps::everything(), cp437::GlyphSet::utf8());
  VtModel vt = modelFor(writer);
  vt.apply(writer.frame(screen));
  Screen next = screen;
  next.gotoXY(1, 3);
  next.write(std::string(80, ' '));
  const std::string out = writer.frame(next);
  vt.apply(out);
  ASSERT_NO_FATAL_FAILURE(expectShows(vt, writer, next, 80, 25));
  EXPECT_EQ(writer.counters().scrolls, 1U);
  EXPECT_NE(out.find("\x1b[M"), std::string::npos) << out;
}

TEST(TerminalWriter, AnEditInARowTheWindowMovedKeepsTheRestOfTheRow) {
  // The row moved on the terminal with the window, unlooked at: an edit of
  // one cell in it must weigh the cells beside it as they are now, not as
  // the row's place held them before the scroll (a run of blanks there
  // would be repeated over the moved text).
  const std::string text = "a line that moves up with the window, edited afterwards";
  struct Case {
    int column;
    std::uint8_t ch;
  };
  for (const Case edit : {Case{1, ' '}, Case{4, ' '}, Case{2, 'x'}}) {
    for (const Terminal& terminal : terminals()) {
      SCOPED_TRACE(std::string(terminal.name) + ", column " + std::to_string(edit.column));
      Screen screen;
      screen.write("Title row");
      screen.setWindow(1, 3, 80, 25);
      screen.gotoXY(1, 23);
      screen.write(text);
      TerminalWriter writer(terminal.caps, cp437::GlyphSet::utf8(), 80, 25);
      VtModel vt = modelFor(writer);
      vt.apply(writer.frame(screen));
      screen.lineBreak();
      vt.apply(writer.frame(screen));
      screen.putAt(edit.column, 22, edit.ch);
      vt.apply(writer.frame(screen));
      ASSERT_NO_FATAL_FAILURE(expectShows(vt, writer, screen, 80, 25));
    }
  }
}

TEST(TerminalWriter, AFrameLooksOnlyAtTheRowsThatChanged) {
  // A settled screen: the title, a full window of lines, a prompt.
  Screen settled;
  settled.write("Title row");
  settled.setWindow(1, 3, 80, 25);
  for (int line = 1; line <= 22; ++line) {
    settled.write("line " + std::to_string(line) + " of the window");
    settled.lineBreak();
  }
  settled.write("Enter batch-filename : ");
  struct Case {
    const char* name;
    void (*change)(Screen&);
    std::uint64_t rows;  // rows compared with the terminal
    std::uint64_t most;  // cells looked at, at most
    std::uint64_t scrolls;
  };
  const Case cases[] = {
      {"nothing", [](Screen&) {}, 0, 0, 0},
      {"the cursor moved", [](Screen& s) { s.gotoXY(5, 5); }, 0, 0, 0},
      // Only the columns that changed are looked at, where the terminal
      // showed the row just before.
      {"one typed character", [](Screen& s) { s.write("n"); }, 1, 1, 0},
      {"one row rewritten", [](Screen& s) { s.gotoXY(1, 10); s.write("another text"); }, 1, 80, 0},
      {"one row changed by two operations",
       [](Screen& s) {
         s.putAt(5, 12, 'a');
         s.putAt(70, 12, 'b');
       },
       1, 80, 0},
      {"a cell of the title row", [](Screen& s) { s.setWindow(1, 1, 80, 25); s.putAt(40, 1, '*'); }, 1, 1, 0},
      // The rows that moved are known by their stamps: only the new one is
      // looked at.
      {"the window scrolled by a line", [](Screen& s) { s.lineBreak(); }, 1, 80, 1},
      {"typed, then scrolled", [](Screen& s) { s.write("name"); s.lineBreak(); }, 2, 160, 1},
      // A window cleared and filled anew gives every row a stamp of its
      // own: the rows are known by their cells, where they are or a line
      // lower, and only the one new row is looked at.
      {"the window written again as it was",
       [](Screen& s) {
         s.clearWindow();
         for (int line = 1; line <= 22; ++line) {
           s.write("line " + std::to_string(line) + " of the window");
           s.lineBreak();
         }
         s.write("Enter batch-filename : ");
       },
       23, 0, 0},
      {"the window written again one line up",
       [](Screen& s) {
         s.clearWindow();
         for (int line = 2; line <= 22; ++line) {
           s.write("line " + std::to_string(line) + " of the window");
           s.lineBreak();
         }
         s.write("Enter batch-filename : ");
         s.lineBreak();
         s.write("Create another batch file (y/n) ? ");
       },
       23, 80, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalWriter writer(TerminalCaps::everything(), cp437::GlyphSet::utf8());
    VtModel vt = modelFor(writer);
    Screen screen = settled;
    vt.apply(writer.frame(screen));
    const TerminalWriter::Counters before = writer.counters();
    c.change(screen);
    vt.apply(writer.frame(screen));
    ASSERT_NO_FATAL_FAILURE(expectShows(vt, writer, screen, 80, 25));
    ASSERT_NO_FATAL_FAILURE(expectCursorAt(vt, 25, screen));
    EXPECT_EQ(writer.counters().rowsLookedAt - before.rowsLookedAt, c.rows);
    EXPECT_LE(writer.counters().cellsLookedAt - before.cellsLookedAt, c.most);
    EXPECT_EQ(writer.counters().scrolls - before.scrolls, c.scrolls);
  }
}

TEST(TerminalWriter, AWindowWrittenAgainOneLineUpIsScrolledWhateverTheFramesBefore) {
  // A dialogue that writes its window anew (fresh rows, no scroll of its
  // own) with the lines one further: the rows are known by their contents,
  // so what the terminal shows must be known right after every kind of frame.
  const auto windowOf = [](const std::string& word, int from) {
    Screen s;
    s.write("Title row");
    s.setWindow(1, 3, 80, 25);
    for (int line = from; line < from + 22; ++line) {
      s.write(word + " " + std::to_string(line) + " of the window");
      s.lineBreak();
    }
    return s;
  };
  Screen scrolled = windowOf("line", 1);
  scrolled.write("line 23 of the window");
  scrolled.lineBreak();
  struct Case {
    const char* name;
    std::vector<Screen> before;
    Screen last;
    const char* notSentAgain;
  };
  const Case cases[] = {
      {"after the first frame", {windowOf("line", 1)}, windowOf("line", 2), "line 12 of"},
      {"after a frame that painted every row",
       {windowOf("line", 1), windowOf("text", 1)}, windowOf("text", 2), "text 12 of"},
      {"after a frame that scrolled", {windowOf("line", 1), scrolled}, windowOf("line", 3),
       "line 12 of"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalWriter writer(TerminalCaps::everything(), cp437::GlyphSet::utf8());
    VtModel vt = modelFor(writer);
    for (const Screen& screen : c.before) vt.apply(writer.frame(screen));
    const std::uint64_t scrolls = writer.counters().scrolls;
    const std::string out = writer.frame(c.last);
    vt.apply(out);
    ASSERT_NO_FATAL_FAILURE(expectShows(vt, writer, c.last, 80, 25));
    EXPECT_EQ(writer.counters().scrolls - scrolls, 1U);
    EXPECT_EQ(out.find(c.notSentAgain), std::string::npos) << "an old row was sent again";
  }
}

TEST(TerminalWriter, WhatAScreenMarksAsChangedIsNoPartOfItsContents) {
  // Two screens with the same cells reached by different histories are
  // equal, and a writer given either one sends nothing more.
  Screen written;
  written.write("abc");
  Screen edited;
  edited.write("xbc");
  edited.putAt(1, 1, 'a');
  edited.gotoXY(4, 1);
  EXPECT_NE(written.rowStamp(1), edited.rowStamp(1));
  EXPECT_EQ(written, edited);
  TerminalWriter writer(TerminalCaps::everything(), cp437::GlyphSet::utf8());
  writer.frame(written);
  EXPECT_EQ(writer.frame(edited), "");
  // A copy keeps the stamps; a change to one of two copies never leaves
  // them with the same stamp and different rows.
  Screen copy = edited;
  EXPECT_EQ(copy.rowStamp(1), edited.rowStamp(1));
  copy.putAt(2, 1, 'B');
  edited.putAt(2, 1, 'C');
  EXPECT_NE(copy.rowStamp(1), edited.rowStamp(1));
  EXPECT_EQ(copy.rowStamp(2), edited.rowStamp(2));
}

TEST(TerminalWriter, RepeatsARunOfOneGlyphWhereTheTerminalCan) {
  Screen screen;
  screen.write(std::string(60, '='));
  for (const bool repeat : {true, false}) {
    TerminalCaps caps = TerminalCaps::everything();
    caps.repeat = repeat;
    TerminalWriter writer(caps, cp437::GlyphSet::utf8());
    const std::string out = writer.frame(screen);
    EXPECT_EQ(out.find("=\x1b[59b") != std::string::npos, repeat) << out;
  }
}

// A blank beside a cell whose pen shows on a blank too: sent with that pen,
// the blank would blink (a bright background on rxvt-unicode and the Linux
// console) and the word would show a cell too wide. Each case is a row the
// terminal showed as "x" everywhere, then the row written anew.
TEST(TerminalWriter, ABlankBesideABlinkingCellShowsWithoutTheBlink) {
  constexpr Attribute kPlain = 0x17, kBlink = 0x97;  // white on blue
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Attribute>> parts;
  };
  const Case cases[] = {
      {"a plain blank after a blinking word", {{"with", kBlink}, {"    out", kPlain}}},
      {"a blinking blank after a plain word", {{"with", kPlain}, {"  ", kBlink}, {"out", kPlain}}},
      {"a plain tail after a blinking word", {{"with", kBlink}, {std::string(60, ' '), kPlain}}},
      {"a blinking tail", {{"with", kPlain}, {std::string(60, ' '), kBlink}}},
  };
  for (const Terminal& terminal : terminals()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(terminal.name) + ", " + c.name);
      TerminalWriter writer(terminal.caps, cp437::GlyphSet::utf8());
      VtModel vt = modelFor(writer);
      Screen screen;
      screen.setAttribute(kPlain);
      screen.gotoXY(1, 5);
      screen.write(std::string(80, 'x'));
      vt.apply(writer.frame(screen));
      screen.gotoXY(1, 5);
      for (const auto& [text, attr] : c.parts) {
        screen.setAttribute(attr);
        screen.write(text);
      }
      vt.apply(writer.frame(screen));
      ASSERT_NO_FATAL_FAILURE(expectShows(vt, writer, screen, 80, 25));
    }
  }
}

// The model tells blanks apart by all that shows on one, also what the
// writer never sends (the PC has no underline and no reverse), so that a
// writer that came to send them would be caught.
TEST(TerminalWriter, TheModelTellsBlanksApartByWhatShowsOnThem) {
  const struct {
    const char* sgr;
    bool alike;
  } cases[] = {{"\x1b[5m", false}, {"\x1b[4m", false}, {"\x1b[7m", false},
               {"\x1b[44m", false}, {"\x1b[1m", true}, {"\x1b[31m", true}};
  for (const auto& c : cases) {
    VtModel vt(80, 25);
    vt.apply(std::string(c.sgr) + " \x1b[0m ");
    ASSERT_TRUE(vt.faults().empty()) << vt.faults().front();
    EXPECT_EQ(test::looksAlike(vt.at(1, 1), vt.at(2, 1)), c.alike) << c.sgr + 1;
  }
}

// REP repeats only an ASCII character on tmux 3.3 and others: a run of a
// glyph of several bytes goes out glyph for glyph, and shows in full.
TEST(TerminalWriter, ARunOfAGlyphOfSeveralBytesIsNotRepeated) {
  Screen screen;
  screen.gotoXY(10, 8);
  screen.write(std::string(8, '\xC4'));  // eight of U+2500, a sysop name of lines
  screen.gotoXY(10, 9);
  screen.write(std::string(8, '-'));
  TerminalWriter writer(TerminalCaps::everything(), cp437::GlyphSet::utf8());
  VtModel vt = modelFor(writer);
  const std::string out = writer.frame(screen);
  vt.apply(out);
  ASSERT_NO_FATAL_FAILURE(expectShows(vt, writer, screen, 80, 25));
  EXPECT_NE(out.find("-\x1b[7b"), std::string::npos) << out;
}

TEST(TerminalWriter, MovesTakeTheShortestSequence) {
  struct Case {
    const char* name;
    int fromColumn, fromRow, toColumn, toRow;
    const char* move;
    bool lineFeedReturns = false;
  };
  const Case cases[] = {
      {"to column 1 of the same row", 30, 5, 1, 5, "\r"},
      {"two columns back", 30, 5, 28, 5, "\b\b"},
      {"far back on the row", 70, 5, 10, 5, "\x1b[10G"},
      {"one column on, over a blank", 30, 5, 31, 5, " "},
      {"over a cell in another colour", 30, 5, 32, 5, "\x1b[2C"},
      {"over cells in the colour in force", 25, 5, 28, 5, "   "},
      {"next row, column 1", 30, 5, 1, 6, "\r\n"},
      {"two rows down, column 1", 30, 5, 1, 7, "\r\n\n"},
      {"three rows down, column 1", 30, 5, 1, 8, "\x1b[8H"},
      {"three rows down, column 1, LF returns", 30, 5, 1, 8, "\n\n\n", true},
      {"next row, column 4, LF returns: the blanks before it again", 30, 5, 4, 6, "\n   ", true},
      {"next row, column 6, LF returns", 30, 5, 6, 6, "\n\x1b[6G", true},
      {"one row up, same column", 30, 5, 30, 4, "\x1b[A"},
      {"far away", 70, 2, 3, 20, "\x1b[20;3H"},
      {"home", 40, 12, 1, 1, "\x1b[H"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalWriter writer(TerminalCaps::everything(), cp437::GlyphSet::utf8());
    writer.setLineFeedReturns(c.lineFeedReturns);
    Screen screen;
    screen.setAttribute(makeAttribute(2, 0));
    screen.putAt(31, 5, 'g');
    screen.setAttribute(makeAttribute(14, 0));
    screen.putAt(40, 5, 'y');  // the pen in force at the end: yellow on black
    screen.setAttribute(7);
    screen.gotoXY(c.fromColumn, c.fromRow);
    writer.frame(screen);
    screen.gotoXY(c.toColumn, c.toRow);
    EXPECT_EQ(writer.frame(screen), c.move);
  }
}

TEST(TerminalWriter, BrightColoursAreBoldWithEightColoursAndWithoutColours) {
  Screen screen;
  screen.setAttribute(makeAttribute(14, 1));
  screen.write("Y");
  screen.setAttribute(makeAttribute(7, 1, true));
  screen.write("b");
  screen.setAttribute(makeAttribute(3, 0));
  screen.write("c");
  struct Case {
    Colours colours;
    const char* out;
  };
  const Case cases[] = {
      // Blink ends by the reset, as bold does: no entry names SGR 25.
      {Colours::Sixteen, "\x1b[0;93;44mY\x1b[37;5mb\x1b[0;36;40mc"},
      {Colours::Eight, "\x1b[0;33;44;1mY\x1b[0;37;44;5mb\x1b[0;36;40mc"},
      {Colours::None, "\x1b[1mY\x1b[0;5mb\x1b[mc"},
  };
  for (const Case& c : cases) {
    TerminalCaps caps = TerminalCaps::plainAnsi();
    caps.colours = c.colours;
    TerminalWriter writer(caps, cp437::GlyphSet::utf8());
    const std::string out = writer.frame(screen);
    EXPECT_NE(out.find(c.out), std::string::npos) << out;
    if (c.colours == Colours::None) {
      EXPECT_EQ(out.find("\x1b[3"), std::string::npos) << out;
      EXPECT_EQ(out.find("\x1b[4"), std::string::npos) << out;
    }
  }
}

TEST(TerminalWriter, ColoursFollowThePcToAnsiOrder) {
  struct Case {
    Attribute attr;
    const char* sgr;
  };
  const Case cases[] = {
      {makeAttribute(7, 0), "\x1b[0;37;40m"},     {makeAttribute(1, 0), "\x1b[0;34;40m"},
      {makeAttribute(4, 0), "\x1b[0;31;40m"},     {makeAttribute(3, 6), "\x1b[0;36;43m"},
      {makeAttribute(6, 1), "\x1b[0;33;44m"},     {makeAttribute(14, 0), "\x1b[0;93;40m"},
      {makeAttribute(11, 0), "\x1b[0;96;40m"},    {makeAttribute(9, 4), "\x1b[0;94;41m"},
      {makeAttribute(15, 0, true), "\x1b[0;97;40;5m"}, {makeAttribute(8, 7), "\x1b[0;90;47m"},
  };
  for (const Case& c : cases) {
    TerminalWriter writer(TerminalCaps::plainAnsi(), cp437::GlyphSet::utf8());
    const std::string out = writer.frame(screenOf('A', c.attr));
    EXPECT_NE(out.find(std::string(c.sgr) + "A"), std::string::npos)
        << "attribute " << int(c.attr);
  }
}

TEST(TerminalWriter, EveryAttributeAndEveryByteArriveAsTheirColourAndGlyph) {
  // All 256 attributes and all 256 bytes on one screen, so that every
  // attribute change is a change from some other attribute.
  Screen screen;
  for (int i = 0; i < kScreenColumns * kScreenRows; ++i) {
    const int column = i % kScreenColumns + 1;
    const int row = i / kScreenColumns + 1;
    screen.setAttribute(static_cast<Attribute>((i * 7) % 256));
    screen.putAt(column, row, static_cast<std::uint8_t>(i % 256));
  }
  TerminalWriter writer(TerminalCaps::plainAnsi(), cp437::GlyphSet::utf8());
  VtModel vt(80, 25);
  vt.apply(writer.frame(screen));
  expectShows(vt, writer, screen, 80, 25);
}

TEST(TerminalWriter, NoCellByteReachesTheTerminalAsAControlByte) {
  // A text holding escape sequences and control bytes shows them as glyphs;
  // the model terminal reports any of them that steers it instead.
  static constexpr char kHostile[] = "\x1b[2J\x1b]0;x\x07\0\r\n\x7f\x9b\x1b";
  Screen screen;
  screen.write(std::string_view(kHostile, sizeof kHostile - 1));
  for (const bool utf8 : {true, false}) {
    TerminalWriter writer(TerminalCaps::plainAnsi(), utf8 ? cp437::GlyphSet::utf8() : cp437::GlyphSet::asciiOnly());
    const std::string out = writer.frame(screen);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const auto c = static_cast<unsigned char>(out[i]);
      if (c == 0x1b) {
        EXPECT_EQ(out[i + 1], '[') << "at " << i;
      } else {
        EXPECT_FALSE(c < 0x20 && c != '\r') << "byte " << int(c) << " at " << i;
      }
    }
  }
  TerminalWriter writer(TerminalCaps::plainAnsi(), cp437::GlyphSet::utf8());
  VtModel vt(80, 25);
  vt.apply(writer.frame(screen));
  expectShows(vt, writer, screen, 80, 25);
  EXPECT_EQ(vt.at(1, 1).ch, U'\u2190');  // ESC
  EXPECT_EQ(vt.at(11, 1).ch, U' ');      // NUL
}

TEST(TerminalWriter, WithoutUtf8OnlyPrintableAsciiIsSentAsItIs) {
  Screen screen;
  screen.write("A~\x01\xB3\x80 z");
  TerminalWriter writer(TerminalCaps::plainAnsi(), cp437::GlyphSet::asciiOnly());
  const std::string out = writer.frame(screen);
  EXPECT_NE(out.find("A~??? z"), std::string::npos);
  for (const char c : out) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

TEST(TerminalWriter, ACellThatComesToShowAsBeforeSendsNothing) {
  // Bytes of one glyph look alike, and a blank shows only its background
  // and blink: a cell changed to what shows the same is no change to the
  // terminal.
  struct Case {
    bool utf8;
    std::uint8_t was, is;
    Attribute wasAttr, isAttr;
    bool alike;
  };
  const Case cases[] = {
      {false, 0x01, 0xB3, 7, 7, true},    // both "?"
      {false, 0x01, 'A', 7, 7, false},
      {false, 0xB3, '?', 7, 7, true},
      {true, 0x00, ' ', 7, 7, true},      // NUL shows as a blank
      {true, 0xB3, 0xBA, 7, 7, false},
      {true, ' ', ' ', 0x07, 0x0E, true},  // a blank in another foreground
      {true, ' ', ' ', 0x07, 0x17, false},
      {true, ' ', ' ', 0x07, 0x87, false},  // a blank that blinks
      {true, 'x', 'x', 0x07, 0x0E, false},
  };
  for (const Case& c : cases) {
    TerminalWriter writer(TerminalCaps::plainAnsi(),
                          c.utf8 ? cp437::GlyphSet::utf8() : cp437::GlyphSet::asciiOnly());
    Screen screen;
    screen.setAttribute(c.wasAttr);
    screen.putAt(5, 3, c.was);
    writer.frame(screen);
    Screen next = screen;
    next.setAttribute(c.isAttr);
    next.putAt(5, 3, c.is);
    EXPECT_EQ(writer.frame(next).empty(), c.alike)
        << c.utf8 << " " << int{c.was} << " " << int{c.is} << " " << int{c.isAttr};
  }
}

TEST(TerminalWriter, FirstFrameClearsAndLaterFramesSendOnlyTheDifference) {
  TerminalWriter writer(TerminalCaps::plainAnsi(), cp437::GlyphSet::utf8());
  Screen screen;
  screen.write("hello");
  const std::string first = writer.frame(screen);
  EXPECT_EQ(first.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0U);
  EXPECT_EQ(writer.counters().cells, 80U * 25U);  // blanks too: a clear is no PC colour

  // Nothing changed: nothing at all is sent, the cursor is already there.
  EXPECT_EQ(writer.frame(screen), "");

  // One cell elsewhere, same colour: a move, the glyph, the cursor back.
  Screen changed = screen;
  changed.putAt(40, 12, 'X');
  const std::string one = writer.frame(changed);
  EXPECT_EQ(one, "\x1b[12;40HX\x1b[1;6H");
  EXPECT_EQ(writer.counters().cells, 80U * 25U + 1U);

  // One cell in a new colour merges the change into a single SGR.
  Screen coloured = changed;
  coloured.setAttribute(makeAttribute(14, 1, true));
  coloured.putAt(41, 12, 'Y');
  EXPECT_EQ(writer.frame(coloured), "\x1b[12;41H\x1b[93;44;5mY\x1b[1;6H");

  // Typing at the cursor: no move before the glyph, none after it.
  Screen typed = coloured;
  typed.setAttribute(7);
  typed.write("!");
  EXPECT_EQ(writer.frame(typed), "\x1b[0;37;40m!");
  EXPECT_EQ(writer.counters().frames, 5U);
}

TEST(TerminalWriter, MovesWithinARowUseTheShorterSequence) {
  TerminalWriter writer(TerminalCaps::plainAnsi(), cp437::GlyphSet::utf8());
  Screen screen;
  writer.frame(screen);
  Screen next = screen;
  next.putAt(20, 1, 'a');
  next.putAt(23, 1, 'c');  // two unchanged blanks are resent, not jumped
  next.putAt(70, 1, 'b');
  next.gotoXY(1, 1);
  EXPECT_EQ(writer.frame(next), "\x1b[20Ga  c\x1b[70Gb\r");
}

TEST(TerminalWriter, InvalidateRepaintsEverything) {
  TerminalWriter writer(TerminalCaps::plainAnsi(), cp437::GlyphSet::utf8());
  Screen screen;
  screen.write("text");
  VtModel vt(80, 25);
  vt.apply(writer.frame(screen));
  writer.invalidate();
  VtModel fresh(80, 25);  // what a suspended shell may have left: unknown
  fresh.apply(writer.frame(screen));
  EXPECT_EQ(fresh.clears(), 1);
  expectShows(fresh, writer, screen, 80, 25);
  EXPECT_EQ(writer.counters().cells, 2U * 80U * 25U);
}

TEST(TerminalWriter, TwentyFourRowsLeaveOutScreenRowTwo) {
  Screen screen;
  screen.write("title");
  screen.gotoXY(1, 2);
  screen.write("row two is not shown");
  screen.gotoXY(1, 3);
  screen.write("first window row");
  screen.gotoXY(1, 25);
  screen.write("last row");
  screen.gotoXY(9, 25);

  TerminalWriter writer(TerminalCaps::plainAnsi(), cp437::GlyphSet::utf8(), 80, 24);
  EXPECT_EQ(writer.terminalRowOf(1), 1);
  EXPECT_EQ(writer.terminalRowOf(2), 0);
  EXPECT_EQ(writer.terminalRowOf(3), 2);
  EXPECT_EQ(writer.terminalRowOf(25), 24);
  VtModel vt(80, 24);
  vt.apply(writer.frame(screen));
  expectShows(vt, writer, screen, 80, 24);
  EXPECT_EQ(vt.at(1, 2).ch, U'f');
  EXPECT_EQ(vt.cursorRow(), 24);
  EXPECT_EQ(vt.cursorColumn(), 9);
}

TEST(TerminalWriter, ABiggerTerminalIsUntouchedOutsideTheScreen) {
  Screen screen = screenOf('#', makeAttribute(2, 1));
  screen.gotoXY(80, 25);
  TerminalWriter writer(TerminalCaps::plainAnsi(), cp437::GlyphSet::utf8(), 100, 30);
  VtModel vt(100, 30);
  vt.apply(writer.frame(screen));
  expectShows(vt, writer, screen, 100, 30);
  EXPECT_EQ(vt.cursorRow(), 25);
  EXPECT_EQ(vt.cursorColumn(), 80);
}

TEST(TerminalWriter, ASmallerTerminalGetsWhatFitsAndNeverWrapsOrScrolls) {
  Screen screen = screenOf('#', 7);
  screen.gotoXY(80, 25);
  for (const auto& [columns, rows] : {std::pair{60, 10}, std::pair{80, 12}, std::pair{1, 1}}) {
    TerminalWriter writer(TerminalCaps::plainAnsi(), cp437::GlyphSet::utf8());
    writer.frame(screen);
    writer.resize(columns, rows);
    VtModel vt(columns, rows);
    vt.apply(writer.frame(screen));
    expectShows(vt, writer, screen, columns, rows);
    EXPECT_EQ(vt.cursorRow(), rows);
    EXPECT_EQ(vt.cursorColumn(), columns);
  }
}

TEST(TerminalWriter, RandomEditsAndScrollsAlwaysLeaveTheTerminalShowingTheScreen) {
  // Whatever order cells change in, and however the window scrolls, the
  // difference sent must land every glyph in its place: a wrong idea of
  // where the cursor, the colour or a scrolled row stands shows up here.
  const std::uint64_t seed = test::testSeed();
  for (const Terminal& terminal : terminals()) {
    std::mt19937_64 random(seed);
    for (const auto& [columns, rows] : {std::pair{80, 25}, std::pair{80, 24}, std::pair{81, 26}}) {
      SCOPED_TRACE(std::string(terminal.name) + ", " + std::to_string(columns) + "x" +
                   std::to_string(rows));
      TerminalWriter writer(terminal.caps, cp437::GlyphSet::utf8(), columns, rows);
      VtModel vt = modelFor(writer, columns, rows);
      Screen screen;
      screen.setWindow(1, 3, 80, 25);
      for (int frame = 0; frame < 150; ++frame) {
        const auto attribute = [&] {
          return static_cast<Attribute>(random() % 4 == 0 ? random() % 256
                                                          : (random() % 2 ? 7 : 0x1F));
        };
        if (random() % 3 == 0) {
          // Lines written at the bottom of the window scroll it.
          screen.gotoXY(1, 23);
          const int lines = static_cast<int>(random() % 5) + 1;
          for (int l = 0; l < lines; ++l) {
            screen.setAttribute(attribute());
            screen.write(std::string(static_cast<std::size_t>(random() % 60), static_cast<char>('a' + random() % 26)));
            screen.lineBreak();
          }
        }
        if (random() % 8 == 0) {
          screen.setAttribute(attribute());
          screen.clearWindow();
        }
        const int edits = static_cast<int>(random() % 30);
        for (int e = 0; e < edits; ++e) {
          screen.setAttribute(attribute());
          const int column = static_cast<int>(random() % 80) + 1;
          const int row = static_cast<int>(random() % 23) + 1;
          const int run = static_cast<int>(random() % 12) + 1;
          const auto glyph = static_cast<std::uint8_t>(random() % 3 == 0 ? ' ' : random() % 256);
          for (int k = 0; k < run && column + k <= 80; ++k)
            screen.putAt(column + k, row, random() % 4 == 0 ? static_cast<std::uint8_t>(random()) : glyph);
        }
        screen.gotoXY(static_cast<int>(random() % 80) + 1, static_cast<int>(random() % 23) + 1);
        if (random() % 10 == 0) {
          // A copy that goes its own way, drawn in between: what the screen
          // marks as changed must hold for whichever screen comes next.
          Screen other = screen;
          other.setAttribute(attribute());
          other.putAt(static_cast<int>(random() % 80) + 1, static_cast<int>(random() % 23) + 1, 'Q');
          if (random() % 2 == 0) other.lineBreak();
          vt.apply(writer.frame(other));
          ASSERT_NO_FATAL_FAILURE(expectShows(vt, writer, other, columns, rows)) << "frame " << frame;
        }
        vt.apply(writer.frame(screen));
        ASSERT_NO_FATAL_FAILURE(expectShows(vt, writer, screen, columns, rows)) << "frame " << frame;
        ASSERT_NO_FATAL_FAILURE(expectCursorAt(vt, rows, screen)) << "frame " << frame;
      }
    }
  }
}

TEST(TerminalWriter, ReleaseHandsBackDefaultColoursAndLeavesTheCursorAlone) {
  TerminalWriter writer(TerminalCaps::plainAnsi(), cp437::GlyphSet::utf8());
  Screen screen;
  screen.setAttribute(makeAttribute(14, 1));
  screen.write("x");
  writer.frame(screen);
  const auto before = writer.counters().bytes;
  // The cursor was never hidden: no cnorm, which most entries lack or spell
  // with modes of their own.
  EXPECT_EQ(writer.release(), "\x1b[0m");
  EXPECT_EQ(writer.counters().bytes, before + 4);
  // After a release the colour is sent whole again.
  screen.write("y");
  EXPECT_NE(writer.frame(screen).find("\x1b[0;93;44my"), std::string::npos);
}

}  // namespace
}  // namespace zev
