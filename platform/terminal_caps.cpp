#include "platform/terminal_caps.hpp"

namespace zev {

TerminalCaps TerminalCaps::plainAnsi() { return TerminalCaps{}; }

TerminalCaps TerminalCaps::everything() {
  TerminalCaps caps;
  caps.eraseKeepsBackground = true;
  caps.eraseCharacters = true;
  caps.repeat = true;
  caps.scrollRegion = true;
  caps.deleteLines = true;
  return caps;
}

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// An entry's string without its padding ("$<5>"), which only old hardware
// terminals need and which the writer never sends.
std::string withoutPadding(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '$' && i + 1 < value.size() && value[i + 1] == '<') {
      const std::size_t end = value.find('>', i);
      if (end == std::string_view::npos) break;
      i = end;
      continue;
    }
    out += value[i];
  }
  return out;
}

// The writer sends these forms itself; an entry whose string says something
// else describes a terminal that would misread them, so that capability is
// taken as missing.
bool is(const std::string& value, std::string_view form) { return withoutPadding(value) == form; }

Colours coloursByName(std::string_view term) {
  return contains(term, "256color") || contains(term, "direct") || contains(term, "16color")
             ? Colours::Sixteen
             : Colours::Eight;
}

// Terminals whose entry may be missing (a remote machine without it, a
// minimal container). Only what these terminals have done for decades.
TerminalCaps fromBuiltInTable(std::string_view term) {
  TerminalCaps caps = TerminalCaps::plainAnsi();
  if (term == "dumb") {
    caps.cursorAddressing = false;
    caps.relativeMoves = false;
    caps.columnAddress = false;
    return caps;
  }
  const bool xterm = startsWith(term, "xterm");
  const bool tmux = startsWith(term, "tmux");
  const bool screen = startsWith(term, "screen");
  const bool linuxConsole = term == "linux";
  if (xterm || tmux || screen || linuxConsole) {
    caps.scrollRegion = true;
    caps.deleteLines = true;
    caps.eraseKeepsBackground = !screen;
    caps.eraseCharacters = !screen;
    caps.colours = xterm ? Colours::Sixteen : coloursByName(term);
    if (linuxConsole) caps.colours = Colours::Eight;
    // As their entries have it: only xterm's clear erases the whole display.
    caps.clearByEraseBelow = !xterm;
  } else if (startsWith(term, "vt1") || startsWith(term, "vt2")) {
    caps.scrollRegion = true;
    caps.clearByEraseBelow = true;
    caps.columnAddress = false;
    caps.colours = Colours::None;
  }
  return caps;
}

}  // namespace

TerminalCaps decideCaps(std::string_view term, const std::optional<TerminfoEntry>& entry,
                        bool noColour, Multiplexer multiplexer) {
  TerminalCaps caps;
  if (term.empty()) {
    caps = TerminalCaps::plainAnsi();
  } else if (!entry) {
    caps = fromBuiltInTable(term);
  } else {
    const TerminfoEntry& e = *entry;
    // The writer moves with "CSI row;col H" whatever the entry says; an entry
    // whose cup is another form (a VT52's ESC Y) would get garbage, so such a
    // terminal has no cursor addressing the programs can use.
    const std::string cup = withoutPadding(e.cup);
    caps.cursorAddressing = startsWith(cup, "\x1b[") && cup.back() == 'H';
    caps.relativeMoves = caps.cursorAddressing && is(e.cud, "\n");
    caps.columnAddress = is(e.hpa, "\x1b[%i%p1%dG");
    caps.eraseKeepsBackground = e.bce && is(e.el, "\x1b[K") && is(e.ed, "\x1b[J");
    caps.eraseCharacters = is(e.ech, "\x1b[%p1%dX");
    caps.repeat = is(e.rep, "%p1%c\x1b[%p2%{1}%-%db");
    caps.scrollRegion = is(e.csr, "\x1b[%i%p1%d;%p2%dr");
    caps.deleteLines = is(e.dl, "\x1b[%p1%dM");
    caps.colours = e.colours >= 16 ? Colours::Sixteen
                   : e.colours >= 8 ? Colours::Eight
                                    : Colours::None;
    // The clear the entry names; an entry without one of the two forms gets
    // the one every ANSI terminal knows.
    caps.clearByEraseBelow = is(e.clear, "\x1b[H\x1b[J");
    caps.blink = is(e.blink, "\x1b[5m");
    caps.bold = is(e.bold, "\x1b[1m");
    // Where an entry says less than the terminal does. Each was checked by
    // painting a row, erasing parts of it with EL, ED and ECH in a colour and
    // reading the cells back with `tmux capture-pane -e` (tmux 3.3a): tmux
    // fills erased cells with the background in force and knows ECH, though
    // neither its tmux-256color entry nor the screen entry it also answers to
    // says so. Plain GNU screen answers to the same screen entry and does not
    // keep the background (defbce is off by default), hence the TMUX check.
    const bool tmux = startsWith(term, "tmux") ||
                      (startsWith(term, "screen") && multiplexer == Multiplexer::Tmux);
    if (tmux && caps.cursorAddressing && is(e.el, "\x1b[K") && is(e.ed, "\x1b[J")) {
      caps.eraseKeepsBackground = true;
      caps.eraseCharacters = true;
    }
  }
  // Inside a multiplexer TERM often still names the terminal outside it
  // (TERM=xterm-256color in tmux or screen). The multiplexer draws, and only
  // its own entries say what it does: GNU screen neither repeats nor keeps
  // the background, tmux repeats no character outside ASCII.
  const bool ownEntry = startsWith(term, "tmux") || startsWith(term, "screen");
  if (multiplexer != Multiplexer::None && !ownEntry) {
    caps.repeat = false;
    if (multiplexer == Multiplexer::GnuScreen) caps.eraseKeepsBackground = false;
  }
  if (!caps.cursorAddressing) {
    // Nothing else matters: the programs refuse such a terminal, and when
    // their output is not a terminal after all they send the plain set.
    caps.eraseKeepsBackground = caps.eraseCharacters = caps.repeat = false;
    caps.scrollRegion = caps.deleteLines = false;
  }
  if (noColour) caps.colours = Colours::None;
  return caps;
}

}  // namespace zev
