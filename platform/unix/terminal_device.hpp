// The console device on a file descriptor pair: keys from `input` (a terminal
// read one byte at a time, anything else in blocks as scripted keys), the
// screen to `output` as differences. runOnTerminal builds one on standard
// input and output; the tests build one on a pseudo-terminal.
#pragma once

#include <termios.h>

#include <optional>
#include <string>

#include "platform/console_device.hpp"
#include "platform/key_decoder.hpp"
#include "platform/unix/signals.hpp"
#include "platform/terminal_writer.hpp"

namespace zev {

struct TerminalSize {
  int columns = kScreenColumns;
  int rows = kScreenRows;
};

// The size of the terminal on `fd`; nothing when it is not a terminal or will
// not tell (a size of 0x0, as some pseudo-terminals report).
std::optional<TerminalSize> terminalSizeOf(int fd);

class TerminalDevice : public ConsoleDevice {
 public:
  // The plain ANSI set, glyphs as UTF-8 or printable ASCII only.
  TerminalDevice(int input, int output, SignalWatch& signals, bool utf8);
  // A terminal whose capabilities and character set are known.
  TerminalDevice(int input, int output, SignalWatch& signals, const TerminalCaps& caps,
                 const cp437::GlyphSet& glyphs);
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

  const TerminalWriter& writer() const { return writer_; }

 private:
  enum class Wait { Readable, Woken, Dead };
  // Acts on the signals that came: suspend, resume and resize at once, Break
  // and endings noted for the next key read.
  void processSignals();
  // Break or Terminate when a signal or an output that failed ends the wait
  // for a key; the end of the input is the key loops' own business.
  std::optional<Key> ending();
  // Blocks until the input is readable, a signal comes, or `timeoutMs` passes.
  Wait waitForInput(int timeoutMs);
  // Feeds the decoder: one byte from a terminal, a block from anything else.
  void readInput();
  void suspend();
  void resume();
  void readSize();
  void redraw();
  void send(const std::string& bytes);
  void setRawModes();
  void restoreModes();

  int input_;
  int output_;
  SignalWatch& signals_;
  bool inputIsTerminal_;
  bool outputIsTerminal_;
  bool modesSaved_ = false;
  bool taken_ = false;
  termios savedModes_{};
  TerminalWriter writer_;
  KeyDecoder decoder_;
  std::optional<Key> peeked_;
  std::optional<Screen> lastScreen_;
  int terminateStatus_ = 0;
  int pendingBreaks_ = 0;
  bool inputDead_ = false;   // end of input or hang-up seen
  bool outputDead_ = false;  // a write failed: the terminal is gone
};

}  // namespace zev
