// The screen's way to the terminal: writes, and what to do when the terminal
// stops taking them. Without an ending a frame waits for the terminal as long
// as it takes (a link that is slow, Scroll Lock held for a while); once an
// ending is noted, every write is bounded, whichever descriptor it goes
// through, so that a terminal that has stopped reading never holds up the end.
#pragma once

#include <string_view>

namespace zev {

// What the output asks of the device while it waits for the terminal.
class OutputNotes {
 public:
  virtual ~OutputNotes() = default;
  // True once an ending has been noted: writes get only the grace from then on.
  virtual bool endingNoted() const = 0;
  // Moves what the signals noted into the device's notes (a signal came).
  virtual void takeNotes() = 0;
  // The descriptor that is readable while signals are pending.
  virtual int wakeFd() const = 0;
};

class TerminalOutput {
 public:
  // How long a terminal gets to take the rest of the output once an ending
  // is noted: long enough for a terminal that is only busy to take a frame
  // (a few kilobytes), short enough to pass as the blink of an ending. A
  // terminal that takes nothing for that long (XOFF, a stalled link) is not
  // waited for.
  static constexpr int kStalledOutputGraceMs = 100;

  enum class Descriptors {
    OwnWherePossible,  // a non-blocking opening of the terminal of our own
    SharedOnly,        // the descriptor given, as when the terminal is not ours to open
  };

  TerminalOutput(int output, OutputNotes& notes, Descriptors descriptors);
  ~TerminalOutput();
  TerminalOutput(const TerminalOutput&) = delete;
  TerminalOutput& operator=(const TerminalOutput&) = delete;

  bool isTerminal() const { return isTerminal_; }
  // The descriptor the output is written through.
  int fd() const { return writeFd_; }

  // Sends all of `bytes`, unless the terminal has gone or, after an ending,
  // stalled.
  void send(std::string_view bytes);
  // One try at `bytes`, no wait: for a terminal that has stalled.
  void sendOnce(std::string_view bytes);
  // The flags of the shared descriptor as they were, once the last write is done.
  void finish();

  bool dead() const { return dead_; }
  // Stuck when an ending came: nothing more is sent.
  bool stalled() const { return stalled_; }
  // The system's error number of the write that found the output dead, 0
  // while the output works.
  int error() const { return error_; }
  // A descriptor the waits cannot take: the terminal cannot be used at all.
  void unwaitable();

 private:
  // Blocks until the output takes more bytes or a signal comes; see send().
  void waitForOutput();
  // From the ending on, the shared descriptor does not block either.
  void boundWrites();
  void failed(int error);

  int writeFd_;
  bool ownFd_ = false;
  bool isTerminal_;
  OutputNotes& notes_;
  bool bounded_ = false;     // every write from here on is bounded
  int sharedFlags_ = -1;     // the shared descriptor's flags, changed until finish()
  bool dead_ = false;        // a write failed: the terminal is gone
  bool stalled_ = false;
  int error_ = 0;
};

// Opens the terminal behind `fd` once more, with `flags` of its own and not
// blocking: the same terminal, or -1. O_NONBLOCK on the descriptor we were
// given would change it for the shell and everyone else sharing it, and stay
// behind after a crash.
int openTerminalAgain(int fd, int flags);

}  // namespace zev
