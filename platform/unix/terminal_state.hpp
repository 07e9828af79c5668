// Where the program stands with its terminal: whether it holds it (our raw
// modes set, frames drawn), has given it back for a while (suspended, or
// continued in the background), or not at all; the modes found at the start,
// to give back; and whether the process may touch the terminal now.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <optional>

namespace zev {

class TerminalState {
 public:
  enum class Hold {
    Released,    // before takeTerminal(), after release(): not ours
    Held,        // our modes are set, and frames go out
    Suspended,   // given back for Ctrl-Z; ours again when continued in the foreground
    Background,  // continued in the background: ours again when brought to the foreground
  };

  // `input` is the descriptor whose modes are set (-1: no terminal);
  // `terminal` the one asked for the foreground (-1: none to ask).
  TerminalState(int input, int terminal) : input_(input), terminal_(terminal) {}

  Hold hold() const { return hold_; }
  bool taken() const { return hold_ != Hold::Released; }
  bool held() const { return hold_ == Hold::Held; }

  // Saves the modes as found, for every way out.
  void saveModes();
  // Our modes on the terminal: keys one at a time, no echo.
  void takeBack();
  // The modes as found; `to` says why: released, suspended or in the background.
  void giveBack(Hold to);
  // The modes as found, the state unchanged: what a release does first when
  // the terminal was not ours to touch.
  void restoreModes();
  void setHold(Hold hold) { hold_ = hold; }

  // The modes found at the start, or nothing when there were none to save.
  const termios* savedModes() const { return modesSaved_ ? &savedModes_ : nullptr; }

  // True when this process may touch the terminal: it is in the terminal's
  // foreground process group (or there is no terminal to ask). Asked once
  // per wait and after every signal, not before every write: the
  // foreground changes while a program waits (a shell's fg or bg), and a
  // program moved from it is told by a signal (SIGTSTP, SIGTTOU, SIGCONT).
  bool inForeground();
  // The answer above is asked anew next time: a wait ended, a signal came.
  void forgetForeground() { foreground_.reset(); }

 private:
  void setRawModes();

  int input_;
  int terminal_;
  Hold hold_ = Hold::Released;
  bool modesSaved_ = false;
  termios savedModes_{};
  std::optional<bool> foreground_;  // inForeground()'s answer until forgotten
  pid_t ownGroup_ = 0;              // this process's group, fixed once it runs
};

}  // namespace zev
