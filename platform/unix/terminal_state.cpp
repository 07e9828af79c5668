#include "platform/unix/terminal_state.hpp"

#include <unistd.h>

#include <cerrno>

namespace zev {

namespace {

// tcsetattr() reports success when any part of the change was made: the
// modes are read back to know.
bool setModes(int fd, const termios& wanted) {
  // Three tries: two signals in a row are unlikely, and a terminal that
  // keeps refusing is left as it is.
  for (int tries = 0; tries < 3; ++tries) {
    if (::tcsetattr(fd, TCSANOW, &wanted) != 0) {
      if (errno == EINTR) continue;
      return false;
    }
    termios now{};
    if (::tcgetattr(fd, &now) != 0) return false;
    if (now.c_iflag == wanted.c_iflag && now.c_lflag == wanted.c_lflag &&
        now.c_cc[VMIN] == wanted.c_cc[VMIN] && now.c_cc[VTIME] == wanted.c_cc[VTIME])
      return true;
  }
  return false;
}

}  // namespace

void TerminalState::saveModes() {
  // Only the process itself moves to another group (setpgid, setsid), and
  // this one does not: its group is asked once a run.
  ownGroup_ = ::getpgrp();
  foreground_.reset();
  modesSaved_ = input_ >= 0 && ::tcgetattr(input_, &savedModes_) == 0;
}

void TerminalState::takeBack() {
  setRawModes();
  hold_ = Hold::Held;
}

void TerminalState::giveBack(Hold to) {
  restoreModes();
  hold_ = to;
}

void TerminalState::setRawModes() {
  if (!modesSaved_) return;
  termios raw = savedModes_;
  // Every byte arrives as typed, whatever stty an earlier program left:
  // Enter as 13 (no ICRNL, IGNCR or INLCR), the eighth bit kept (no ISTRIP),
  // no parity marks or checks added or dropping bytes (no PARMRK, INPCK),
  // no up-casing (IUCLC, where it exists). Ctrl-S and Ctrl-Q are keys (no
  // IXON). IXOFF stays as found: it only lets the system pause a sender
  // while our input is full (a paste over a serial line), and changes no
  // byte. Ctrl-V does not swallow the key after it (no IEXTEN). ISIG stays:
  // Ctrl-C is SIGINT, Ctrl-Z SIGTSTP.
  tcflag_t changesBytes = IGNCR | INLCR | ICRNL | ISTRIP | PARMRK | INPCK | IXON;
#ifdef IUCLC
  changesBytes |= IUCLC;
#endif
  raw.c_iflag &= ~changesBytes;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.c_lflag |= ISIG;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // A terminal that will not take the modes (gone, or not a terminal after
  // all) is read as it is; its hang-up ends the run at the first key.
  setModes(input_, raw);
}

void TerminalState::restoreModes() {
  // TCSANOW, not TCSAFLUSH: keys typed but never read stay for the shell,
  // and no output still queued (a stopped terminal) is waited for.
  if (modesSaved_) setModes(input_, savedModes_);
}

bool TerminalState::inForeground() {
  if (foreground_) return *foreground_;
  if (terminal_ < 0) return *(foreground_ = true);
  if (ownGroup_ == 0) ownGroup_ = ::getpgrp();
  // A terminal that is not our controlling terminal has no say (ENOTTY).
  const pid_t foreground = ::tcgetpgrp(terminal_);
  return *(foreground_ = foreground < 0 || foreground == ownGroup_);
}

}  // namespace zev
