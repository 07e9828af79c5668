// The console device on a file descriptor pair: keys from `input` (a terminal
// read through a non-blocking opening of its own, a key's bytes at a time;
// anything else in blocks as scripted keys), the screen to `output` as
// differences. runOnTerminal builds one on standard
// input and output; the tests build one on a pseudo-terminal.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/console_device.hpp"
#include "platform/key_decoder.hpp"
#include "platform/unix/charset.hpp"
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
  // A terminal whose capabilities and character set are known; typed bytes
  // go through `keys` before the decoder.
  TerminalDevice(int input, int output, SignalWatch& signals, const TerminalCaps& caps,
                 const cp437::GlyphSet& glyphs, KeyTranscoder keys = {});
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

  // The points of a key wait where an ending may come; the tests make one
  // come at each of them on purpose.
  enum class InputPoint { BeforeWait, BeforeRead, AfterRead };
  void setInputHook(std::function<void(InputPoint)> hook) { inputHook_ = std::move(hook); }

  const TerminalWriter& writer() const { return writer_; }
  // The system's error number of the write that found the output dead, 0
  // while the output works.
  int outputError() const { return outputError_; }

 private:
  enum class Wait { Readable, Woken, Dead };
  // Moves what the signal watch noted into the device's own notes.
  void takeNotes();
  bool endingNoted() const;
  // Acts on the signals that came: suspend, resume and resize at once, Break
  // and endings noted for the next key read. A pending ending comes first:
  // nothing is redrawn or changed on the terminal before it.
  void processSignals();
  // True when this process may touch the terminal: it is in the terminal's
  // foreground process group (or there is no terminal to ask). Asked once
  // per wait and after every signal, not before every write: the
  // foreground changes while a program waits (a shell's fg or bg), and a
  // program moved from it is told by a signal (SIGTSTP, SIGTTOU, SIGCONT).
  bool inForeground();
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
  // A key on its way to the program; a frame put off goes out with the last
  // key that was waiting.
  Key handedOut(Key key);
  // Notes that `key`, when it is Break or Terminate, has been handed out.
  Key noted(Key key);
  // Feeds the decoder with what is waiting, without blocking: from a
  // terminal the bytes of one key, from anything else a block. True when
  // anything came.
  bool readAvailable();
  bool readTerminal();
  bool readScript();
  // Where every byte read goes on to the decoder.
  void handToDecoder(const std::uint8_t* bytes, std::size_t count, KeyDecoder::Clock::time_point now);
  // True when a key, or a byte of one, is waiting beyond what is being read.
  bool keysWaiting();
  // Sends the frame of the last screen presented.
  void sendFrame();
  void hook(InputPoint point) {
    if (inputHook_) inputHook_(point);
  }
  void suspend();
  void resume();
  void readSize();
  void redraw();
  void send(const std::string& bytes);
  // Blocks until the output takes more bytes or a signal comes; see send().
  void waitForOutput();
  // Opens the terminal once more, for non-blocking reads and writes that do
  // not change the flags the shell shares with us.
  void openOwnDescriptors();
  void setRawModes();
  void restoreModes();

  int input_;
  int output_;
  int writeFd_;              // output_, or our own non-blocking opening of it
  bool ownWriteFd_ = false;
  int readFd_;               // input_, or our own non-blocking opening of it
  bool ownReadFd_ = false;
  int knownWaiting_ = 0;     // bytes the terminal said it holds, not read since
  bool inputReadable_ = false; // the wait said so, and no read has found it empty since
  bool stoppedAtKey_ = false;  // the last read stopped at the end of a key, more maybe behind
  std::optional<bool> foreground_; // inForeground()'s answer until the next wait or signal
  pid_t ownGroup_ = 0;       // this process's group, fixed once it runs
  bool notesDue_ = true;     // a wait ended or a signal interrupted a call: notes to take
  SignalWatch& signals_;
  bool inputIsTerminal_;
  bool outputIsTerminal_;
  bool modesSaved_ = false;
  bool taken_ = false;  // from takeTerminal() to release()
  bool held_ = false;   // our raw modes are set on the terminal
  termios savedModes_{};
  TerminalWriter writer_;
  KeyTranscoder transcoder_;
  std::string transcoded_;
  KeyDecoder decoder_;
  std::optional<Key> peeked_;
  std::optional<Screen> lastScreen_;
  bool frameDeferred_ = false;  // lastScreen_ not sent: keys were waiting
  KeyDecoder::Clock::time_point lastFrameAt_{};
  std::function<void(InputPoint)> inputHook_;
  int terminateStatus_ = 0;
  int pendingBreaks_ = 0;
  bool breakFirst_ = false;  // the pending Break came before terminateStatus_'s signal
  bool suspendNoted_ = false;
  bool resumeNoted_ = false;
  bool resizeNoted_ = false;
  bool inputDead_ = false;      // end of input or hang-up seen
  bool outputDead_ = false;     // a write failed: the terminal is gone
  int outputError_ = 0;         // what that write failed with
  bool outputStalled_ = false;  // stuck when an ending came: nothing more is sent
  bool endingReported_ = false; // a key read or check handed out an ending
};

}  // namespace zev
