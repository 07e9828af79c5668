// What the terminal on the other end can do, decided once at start and handed
// to the writer as a plain value, so a test can give the writer any terminal.
// The writer always speaks the ANSI sequences itself; the terminal's entry only
// says which of them it may use.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zev {

enum class Colours : unsigned char {
  None,     // no colour sequences at all: bright foregrounds as bold
  Eight,    // SGR 30-37 and 40-47: bright foregrounds as bold plus the colour
  Sixteen,  // SGR 90-97 for the bright foregrounds too
};

struct TerminalCaps {
  bool cursorAddressing = true;     // cup: without it the programs refuse to run
  bool eraseKeepsBackground = false;  // EL, ED and ECH fill with the colour in force (bce)
  bool eraseCharacters = false;     // ECH, CSI n X
  bool repeat = false;              // REP, CSI n b
  bool scrollRegion = false;        // DECSTBM, CSI t;b r
  bool deleteLines = false;         // DL, CSI n M
  bool columnAddress = true;        // CHA, CSI n G
  bool relativeMoves = true;        // CUU/CUD/CUF/CUB, CR, LF and BS
  bool clearByEraseBelow = false;   // clear is CSI H CSI J; otherwise CSI H CSI 2 J
  Colours colours = Colours::Sixteen;
  bool blink = true;
  bool bold = true;

  // The set every ANSI terminal understands and the writer used before it
  // knew its terminal: cursor addressing, sixteen colours, nothing else.
  static TerminalCaps plainAnsi();
  // Everything the writer can use, as an xterm has it.
  static TerminalCaps everything();

  friend bool operator==(const TerminalCaps&, const TerminalCaps&) = default;
};

// What a terminfo entry says, the strings as the entry holds them (empty
// when it lacks one).
struct TerminfoEntry {
  bool bce = false;
  int colours = -1;  // -1: the entry has no colours
  std::string cup, el, ed, ech, rep, csr, dl, hpa, cud, blink, bold, clear;
};

// What the environment says draws for us between the program and the user's
// terminal: tmux (TMUX), GNU screen (STY), or nothing.
enum class Multiplexer : unsigned char { None, Tmux, GnuScreen };

// The capabilities of terminal `term`, from its entry when there is one and
// from a built-in table otherwise; `noColour` is the user's wish for none
// (NO_COLOR). An empty or unknown TERM gets the plain set.
TerminalCaps decideCaps(std::string_view term, const std::optional<TerminfoEntry>& entry,
                        bool noColour, Multiplexer multiplexer = Multiplexer::None);

}  // namespace zev
