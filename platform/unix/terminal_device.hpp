// The console device on a file descriptor pair: keys from `input`, the screen
// to `output` as differences. runOnTerminal builds one on standard input and
// output; the tests build one on a pseudo-terminal. The device ties its parts
// together: the input (reads and the decoder), the output (writes and
// stalls), the terminal's state (modes and foreground), and the pacer (when a
// frame goes out); what it does itself is the signals' notes and the key
// loops.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "platform/console_device.hpp"
#include "platform/frame_pacer.hpp"
#include "platform/key_decoder.hpp"
#include "platform/terminal_writer.hpp"
#include "platform/unix/charset.hpp"
#include "platform/unix/signals.hpp"
#include "platform/unix/terminal_input.hpp"
#include "platform/unix/terminal_output.hpp"
#include "platform/unix/terminal_state.hpp"

namespace zev {

struct TerminalSize {
  int columns = kScreenColumns;
  int rows = kScreenRows;
};

// The size of the terminal on `fd`; nothing when it is not a terminal or will
// not tell (a size of 0x0, as some pseudo-terminals report).
std::optional<TerminalSize> terminalSizeOf(int fd);

class TerminalDevice : public ConsoleDevice, private FrameOutlet, private OutputNotes {
 public:
  using Descriptors = TerminalOutput::Descriptors;

  // A terminal whose capabilities and character set are known; typed bytes
  // go through `keys` before the decoder. `descriptors` SharedOnly makes the
  // device use the descriptors given, as when the terminal is another
  // user's (after su or sudo -u): for the tests of that path.
  TerminalDevice(int input, int output, SignalWatch& signals, const TerminalCaps& caps,
                 const cp437::GlyphSet& glyphs, KeyTranscoder keys = {},
                 Descriptors descriptors = Descriptors::OwnWherePossible);
  ~TerminalDevice() override;
  TerminalDevice(const TerminalDevice&) = delete;
  TerminalDevice& operator=(const TerminalDevice&) = delete;

  // Keys one at a time without echo, from now until release().
  void takeTerminal();
  // Modes as found, default colours, cursor shown and left where the last
  // frame put it (the screen's cursor). Called by the destructor if not before.
  void release();

  void present(const Screen& screen) override;
  Key waitForKey() override;
  Key readKey() override;
  void dropTypeAhead() override;
  std::optional<Key> pendingEnding() override;

  using InputPoint = zev::InputPoint;
  void setInputHook(std::function<void(InputPoint)> hook) { input_.setHook(std::move(hook)); }

  const TerminalWriter& writer() const { return writer_; }
  // The system's error number of the write that found the output dead, 0
  // while the output works.
  int outputError() const { return output_.error(); }

 private:
  enum class Wait { Readable, Woken, Dead };

  // FrameOutlet
  bool keysWaiting() override;
  bool catchUp() override;
  void sendFrame() override;
  // OutputNotes
  bool endingNoted() const override;
  void takeNotes() override;
  int wakeFd() const override { return signals_.wakeFd(); }

  // Acts on the signals that came: suspend, resume and resize at once, Break
  // and endings noted for the next key read. A pending ending comes first:
  // nothing is redrawn or changed on the terminal before it. True when it
  // drew the last screen whole.
  bool processSignals();
  // Acts on a suspend or resume noted; true when a suspend was, so that the
  // notes that came while stopped are taken before anything is redrawn.
  bool processStop();
  // Break or Terminate when a signal or an output that failed ends the wait
  // for a key; the end of the input is the key loops' own business.
  std::optional<Key> ending();
  // Break or Terminate for the endings noted, the first that came first.
  std::optional<Key> firstEnding();
  // Blocks until the input is readable, a signal comes, or `timeoutMs` passes.
  Wait waitForInput(int timeoutMs);
  // readKey() and waitForKey() without the note of an ending handed out.
  Key takeKey();
  Key lookForKey();
  // A key read and decoded already, if there is one.
  std::optional<Key> keyAtHand();
  // What is held of a key once nothing more is read: a key, or nothing.
  std::optional<Key> settleHeld();
  // A key on its way to the program; a frame put off goes out with the last
  // key that was waiting.
  Key handedOut(Key key);
  // Notes that `key`, when it is Break or Terminate, has been handed out.
  Key noted(Key key);
  bool mayRead();
  void suspend();
  // True when it drew the last screen whole.
  bool resume();
  void readSize();
  bool redraw();
  void send(std::string_view bytes) { output_.send(bytes); }

  SignalWatch& signals_;
  int outputFd_;  // the descriptor given, asked for the size and the modes
  TerminalInput input_;
  TerminalOutput output_;
  TerminalState state_;
  TerminalWriter writer_;
  FramePacer pacer_;
  std::optional<Key> peeked_;
  std::optional<Screen> lastScreen_;

  // The signals' notes, taken from the watch and not acted on yet.
  bool notesDue_ = true;  // a wait ended or a signal interrupted a call: notes to take
  int terminateStatus_ = 0;
  int pendingBreaks_ = 0;
  bool breakFirst_ = false;  // the pending Break came before terminateStatus_'s signal
  bool suspendNoted_ = false;
  bool resumeNoted_ = false;
  bool resizeNoted_ = false;
  bool endingReported_ = false;  // a key read or check handed out an ending
};

}  // namespace zev
