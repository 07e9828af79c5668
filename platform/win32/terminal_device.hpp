// The Windows console as the console device: keys from the console input
// (or, when standard input is a pipe or a file, its bytes read as scripted
// keys), the screen through the console's virtual-terminal mode with the
// terminal writer, or through its cell API where that mode is missing, and
// the console restored on every way out. runOnTerminal builds one on the
// standard handles; the tests build one on a screen buffer of their own.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "platform/console_device.hpp"
#include "platform/frame_pacer.hpp"
#include "platform/key_decoder.hpp"
#include "platform/terminal_writer.hpp"
#include "platform/win32/console_cells.hpp"
#include "platform/win32/console_ending.hpp"

namespace zev::win32 {

struct TerminalSize {
  int columns = kScreenColumns;
  int rows = kScreenRows;
};

// The size of the console window on `output`; nothing when it is not a
// console.
std::optional<TerminalSize> terminalSizeOf(HANDLE output);

class TerminalDevice : public ConsoleDevice, private FrameOutlet {
 public:
  enum class Drawing {
    Automatic,  // the VT mode where the console has one, the cell API otherwise
    Cells,      // the cell API in any case
  };

  // `colour` false: NO_COLOR, no colour at all (bright text stays bright).
  TerminalDevice(HANDLE input, HANDLE output, ConsoleEnding& ending,
                 Drawing drawing = Drawing::Automatic, bool colour = true);
  ~TerminalDevice() override;
  TerminalDevice(const TerminalDevice&) = delete;
  TerminalDevice& operator=(const TerminalDevice&) = delete;

  // Keys one at a time without echo, the drawing mode set,
  // from now until release().
  void takeTerminal();
  // Modes, colours, cursor and code pages as found; the cursor stays where
  // the last frame put it. Called by the destructor if not before.
  void release();

  void present(const Screen& screen) override;
  Key waitForKey() override;
  Key readKey() override;
  void dropTypeAhead() override;
  std::optional<Key> pendingEnding() override;

  // The Windows error that stopped the output, 0 while it works.
  DWORD outputError() const { return outputError_; }

 private:
  enum class Input { Console, Stream, Dead };
  enum class Output { VirtualTerminal, Cells, Stream, Dead };
  struct StreamReader;

  // FrameOutlet
  bool keysWaiting() override;
  bool catchUp() override { return checkSize(); }
  void sendFrame() override;

  std::optional<Key> ending();
  // A key read before and not taken yet (looked at, or a held key's repeats).
  std::optional<Key> keyAtHand();
  // The key of the console's next input record, if it is one; waits first
  // when there is none.
  std::optional<Key> readConsoleRecord();
  // The key of the console's next input record, left in the input; a record
  // that is no key is taken. Waits first when there is none.
  std::optional<Key> peekConsoleRecord();
  // A key on its way to the program; a frame put off goes out with the last
  // key that was waiting.
  Key handedOut(Key key);
  // Blocks until input may be there, a note comes, or `timeoutMs` passes.
  void waitForInput(DWORD timeoutMs);
  // The key an input record stands for; a size change is acted on here.
  std::optional<Key> takeRecord(const INPUT_RECORD& record);
  // Moves what the reader thread read into the decoder.
  void takeStreamBytes();
  // Reads the window's size; a change redraws the last screen (true then).
  bool checkSize();
  void draw(const Screen& screen);
  void drawCells(const Screen& screen);
  // Cells of `columns` x `rows` into the window's top-left corner.
  bool writeCells(const std::vector<CHAR_INFO>& cells, int columns, int rows);
  void send(const std::string& bytes);

  HANDLE inputHandle_;
  HANDLE outputHandle_;
  ConsoleEnding& ending_;
  Drawing drawing_;
  bool colour_;
  Input input_ = Input::Dead;
  Output output_ = Output::Dead;
  bool taken_ = false;
  SavedConsole saved_;
  bool sizeKnown_ = false;
  TerminalSize size_;
  SMALL_RECT window_{};  // where the cell API draws inside the screen buffer
  TerminalWriter writer_;
  bool cellsCleared_ = false;
  std::vector<ConsoleCell> cellsShown_;
  std::optional<Screen> lastScreen_;
  FramePacer pacer_{*this};
  KeyDecoder decoder_;
  std::shared_ptr<StreamReader> reader_;
  std::optional<Key> peeked_;
  std::deque<Key> repeated_;  // a held key's repeats, reported in one record
  int terminateStatus_ = 0;
  bool inputDead_ = false;
  bool outputDead_ = false;
  DWORD outputError_ = 0;
  void outputFailed();
};

}  // namespace zev::win32
