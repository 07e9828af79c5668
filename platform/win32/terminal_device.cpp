#include "platform/win32/terminal_device.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/terminal_caps.hpp"
#include "platform/win32/console_keys.hpp"

namespace zev::win32 {

namespace {

// A console reports a change of its buffer's size, but not always one of
// its window's (the classic console keeps a tall buffer behind a window
// that the user resizes): the wait for a key looks at the window this often.
constexpr DWORD kSizePollMs = 250;

// Keys one at a time without echo, size changes as events. Ctrl-C stays a
// signal (processed input), as SIGINT is on a terminal: it reaches the
// program also while a file is written, and the keys typed ahead of it are
// dropped with it.
constexpr DWORD kRawInputMode = ENABLE_WINDOW_INPUT | ENABLE_PROCESSED_INPUT;
constexpr DWORD kInputModesCleared =
    ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT;

std::wstring toUtf16(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                           nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
  if (length > 0)
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                          length);
  return wide;
}

ConsoleKeyEvent keyEventOf(const KEY_EVENT_RECORD& record) {
  return ConsoleKeyEvent{record.bKeyDown != FALSE, record.wVirtualKeyCode,
                         static_cast<char16_t>(record.uChar.UnicodeChar),
                         static_cast<std::uint32_t>(record.dwControlKeyState)};
}

// No wrap at the end of a row: the writer places the cursor after the last
// column anyway, and a wrap there would scroll the window after the
// bottom-right cell.
constexpr DWORD kVirtualTerminalOutput = ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
constexpr DWORD kWrapAtEndOfRow = ENABLE_WRAP_AT_EOL_OUTPUT;

// Whether the console reads escape sequences in VT mode. Some consoles take
// the mode and then store the sequences' characters as text (Wine's does):
// a reset of the colours written to a screen buffer nobody sees must leave
// its cursor where it was.
bool readsVirtualTerminal() {
  const HANDLE probe = ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                   CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return true;  // the mode alone has to tell
  bool reads = false;
  DWORD mode = 0;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleMode(probe, &mode) && ::SetConsoleMode(probe, mode | kVirtualTerminalOutput) &&
      ::SetConsoleCursorPosition(probe, COORD{0, 0})) {
    DWORD written = 0;
    static constexpr wchar_t kReset[] = L"\x1b[0m";
    ::WriteConsoleW(probe, kReset, 4, &written, nullptr);
    reads = ::GetConsoleScreenBufferInfo(probe, &info) && info.dwCursorPosition.X == 0 &&
            info.dwCursorPosition.Y == 0;
  }
  ::CloseHandle(probe);
  return reads;
}

DWORD millisecondsUntil(std::optional<KeyDecoder::Clock::time_point> deadline) {
  if (!deadline) return INFINITE;
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*deadline - KeyDecoder::Clock::now());
  return left.count() < 0 ? 0 : static_cast<DWORD>(left.count()) + 1;
}

}  // namespace

std::optional<TerminalSize> terminalSizeOf(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(output, &info)) return std::nullopt;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  if (columns <= 0 || rows <= 0) return std::nullopt;
  return TerminalSize{columns, rows};
}

// Standard input that is a pipe or a file cannot be waited on beside the
// console's events: a thread reads it and hands over what it read. It owns
// this state together with the device, so it may outlive the device,
// blocked in a read until the process ends.
struct TerminalDevice::StreamReader {
  std::mutex mutex;
  std::string bytes;
  bool ended = false;
  HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);

  ~StreamReader() { ::CloseHandle(ready); }

  static void run(const std::shared_ptr<StreamReader>& self, HANDLE input) {
    for (;;) {
      char block[4096];
      DWORD got = 0;
      const BOOL read = ::ReadFile(input, block, sizeof block, &got, nullptr);
      const std::lock_guard<std::mutex> lock(self->mutex);
      if (read && got > 0) {
        self->bytes.append(block, got);
      } else {
        // The end of a file, or a pipe whose writer has gone.
        self->ended = true;
      }
      ::SetEvent(self->ready);
      if (self->ended) return;
    }
  }
};

TerminalDevice::TerminalDevice(HANDLE input, HANDLE output, ConsoleEnding& ending,
                               Drawing drawing, bool colour)
    : inputHandle_(input), outputHandle_(output), ending_(ending), drawing_(drawing),
      colour_(colour),
      // A console has no terminfo entry: the plain set, which every VT mode
      // of a Windows console reads.
      writer_(decideCaps("", std::nullopt, !colour), cp437::GlyphSet::utf8()) {}

void TerminalDevice::outputFailed() {
  // The console or the file has gone: nothing more is drawn, and the next
  // key read ends the program as a hang-up does.
  if (outputError_ == 0) outputError_ = ::GetLastError() != 0 ? ::GetLastError() : ERROR_WRITE_FAULT;
  outputDead_ = true;
}

TerminalDevice::~TerminalDevice() { release(); }

void TerminalDevice::takeTerminal() {
  if (taken_) return;
  saved_ = SavedConsole{};
  saved_.input = inputHandle_;
  saved_.output = outputHandle_;

  DWORD mode = 0;
  if (inputHandle_ != nullptr && inputHandle_ != INVALID_HANDLE_VALUE &&
      ::GetConsoleMode(inputHandle_, &mode)) {
    input_ = Input::Console;
    saved_.inputModeSaved = true;
    saved_.inputMode = mode;
    ::SetConsoleMode(inputHandle_, (mode & ~kInputModesCleared) | kRawInputMode);
  } else if (inputHandle_ != nullptr && inputHandle_ != INVALID_HANDLE_VALUE) {
    input_ = Input::Stream;
    reader_ = std::make_shared<StreamReader>();
    std::thread(StreamReader::run, reader_, inputHandle_).detach();
  } else {
    input_ = Input::Dead;
    inputDead_ = true;
  }

  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (outputHandle_ != nullptr && outputHandle_ != INVALID_HANDLE_VALUE &&
      ::GetConsoleMode(outputHandle_, &mode) &&
      ::GetConsoleScreenBufferInfo(outputHandle_, &info)) {
    saved_.outputSaved = true;
    saved_.outputMode = mode;
    saved_.attributes = info.wAttributes;
    ::GetConsoleCursorInfo(outputHandle_, &saved_.cursor);
    output_ = Output::Cells;
    if (drawing_ == Drawing::Automatic && readsVirtualTerminal() &&
        ::SetConsoleMode(outputHandle_, (mode | kVirtualTerminalOutput) & ~kWrapAtEndOfRow)) {
      DWORD now = 0;
      if (::GetConsoleMode(outputHandle_, &now) && (now & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0)
        output_ = Output::VirtualTerminal;
    }
    saved_.virtualTerminal = output_ == Output::VirtualTerminal;
  } else if (outputHandle_ != nullptr && outputHandle_ != INVALID_HANDLE_VALUE) {
    output_ = Output::Stream;  // a file or a pipe gets the terminal's bytes
  } else {
    output_ = Output::Dead;
    outputDead_ = true;
    outputError_ = ERROR_INVALID_HANDLE;
  }
  if (input_ == Input::Console || saved_.outputSaved) {
    // Nothing here changes them; whatever a crash or a library might do,
    // they are put back as found.
    saved_.inputCodePage = ::GetConsoleCP();
    saved_.outputCodePage = ::GetConsoleOutputCP();
  }
  ConsoleEnding::armEmergencyRestore(saved_);
  taken_ = true;
  checkSize();
}

void TerminalDevice::release() {
  if (!taken_) return;
  // The last screen, put off while keys were waiting, is the one that stays,
  // at the size the window has now.
  pacer_.released();
  if (output_ == Output::VirtualTerminal || output_ == Output::Stream) send(writer_.release());
  restoreConsole(saved_);
  ConsoleEnding::disarmEmergencyRestore();
  taken_ = false;
}

bool TerminalDevice::checkSize() {
  if (!taken_ || (output_ != Output::VirtualTerminal && output_ != Output::Cells)) return false;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(outputHandle_, &info)) return false;
  const TerminalSize size{info.srWindow.Right - info.srWindow.Left + 1,
                          info.srWindow.Bottom - info.srWindow.Top + 1};
  if (sizeKnown_ && size.columns == size_.columns && size.rows == size_.rows) return false;
  sizeKnown_ = true;
  size_ = size;
  // The cell API writes into the buffer, at the window as it stands when the
  // screen is first drawn at this size: scrolling the window back through
  // the console's history shows the history, as a terminal's scrollback does.
  window_ = info.srWindow;
  writer_.resize(size.columns, size.rows);
  cellsCleared_ = false;
  // The whole screen again at the new size: what fits.
  if (!lastScreen_) return false;
  draw(*lastScreen_);
  pacer_.drawnWhole();
  return true;
}

void TerminalDevice::send(const std::string& bytes) {
  if (bytes.empty() || outputDead_) return;
  if (output_ == Output::VirtualTerminal) {
    const std::wstring wide = toUtf16(bytes);
    std::size_t done = 0;
    while (done < wide.size()) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
      if (!::WriteConsoleW(outputHandle_, wide.data() + done, chunk, &written, nullptr) ||
          written == 0) {
        outputFailed();
        return;
      }
      done += written;
    }
    return;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    if (!::WriteFile(outputHandle_, bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                     &written, nullptr) ||
        written == 0) {
      outputFailed();
      return;
    }
    done += written;
  }
}

bool TerminalDevice::writeCells(const std::vector<CHAR_INFO>& cells, int columns, int rows) {
  // Older consoles take at most 64 KiB in one call: a large window goes in
  // bands of rows.
  const int band = std::max(1, 8000 / std::max(columns, 1));
  for (int top = 0; top < rows; top += band) {
    const int height = std::min(band, rows - top);
    SMALL_RECT region{window_.Left, static_cast<SHORT>(window_.Top + top),
                      static_cast<SHORT>(window_.Left + columns - 1),
                      static_cast<SHORT>(window_.Top + top + height - 1)};
    if (!::WriteConsoleOutputW(outputHandle_, cells.data() + static_cast<std::size_t>(top * columns),
                               COORD{static_cast<SHORT>(columns), static_cast<SHORT>(height)},
                               COORD{0, 0}, &region))
      return false;
  }
  return true;
}

void TerminalDevice::drawCells(const Screen& screen) {
  const ConsoleFrame frame = consoleFrame(screen, size_.columns, size_.rows, colour_);
  const auto toCell = [](const ConsoleCell& cell) {
    CHAR_INFO info{};
    info.Char.UnicodeChar = static_cast<WCHAR>(cell.glyph);
    info.Attributes = cell.attributes;
    return info;
  };
  bool written = true;
  if (!cellsCleared_) {
    // The first frame, and the first after a resize, paints the whole
    // window: what lies beyond 80x25 blank, in the console's own colours.
    CHAR_INFO blank{};
    blank.Char.UnicodeChar = L' ';
    blank.Attributes = saved_.attributes;
    std::vector<CHAR_INFO> cells(static_cast<std::size_t>(size_.columns * size_.rows), blank);
    for (int row = 0; row < frame.rows; ++row)
      for (int column = 0; column < frame.columns; ++column)
        cells[static_cast<std::size_t>(row * size_.columns + column)] =
            toCell(frame.cells[static_cast<std::size_t>(row * frame.columns + column)]);
    written = writeCells(cells, size_.columns, size_.rows);
    cellsCleared_ = true;
  } else if (frame.cells != cellsShown_) {
    std::vector<CHAR_INFO> cells(frame.cells.size());
    std::transform(frame.cells.begin(), frame.cells.end(), cells.begin(), toCell);
    written = writeCells(cells, frame.columns, frame.rows);
  }
  if (!written) {
    outputFailed();
    return;
  }
  cellsShown_ = frame.cells;
  ::SetConsoleCursorPosition(outputHandle_,
                             COORD{static_cast<SHORT>(window_.Left + frame.cursorColumn),
                                   static_cast<SHORT>(window_.Top + frame.cursorRow)});
}

void TerminalDevice::draw(const Screen& screen) {
  if (!taken_ || outputDead_) return;
  if (output_ == Output::Cells)
    drawCells(screen);
  else
    send(writer_.frame(screen));
}

void TerminalDevice::present(const Screen& screen) {
  lastScreen_ = screen;
  // A script's output keeps a frame per key, as on Unix: only a console's
  // keys put a frame off.
  if (input_ != Input::Console) {
    checkSize();
    sendFrame();
    return;
  }
  pacer_.presented(terminateStatus_ != 0 || ConsoleEnding::anyNoted());
}

void TerminalDevice::sendFrame() {
  if (lastScreen_) draw(*lastScreen_);
}

bool TerminalDevice::keysWaiting() {
  if (peeked_ || !repeated_.empty() || decoder_.keyReady()) return true;
  // Any record counts, a key's release too: a frame put off for one that is
  // no key goes out at the wait that follows.
  DWORD waiting = 0;
  return input_ == Input::Console && ::GetNumberOfConsoleInputEvents(inputHandle_, &waiting) &&
         waiting > 0;
}

Key TerminalDevice::handedOut(Key key) {
  pacer_.keyTaken();
  return key;
}

std::optional<Key> TerminalDevice::ending() {
  // Every look at the input looks at the window too: a resize between keys
  // is drawn before the next key is taken.
  checkSize();
  const PendingEnding pending = ending_.take();
  if (pending.terminateStatus != 0 && terminateStatus_ == 0)
    terminateStatus_ = pending.terminateStatus;
  if (terminateStatus_ != 0) return Key::terminate(terminateStatus_);
  if (pending.breaks > 0) return Key::ctrlBreak();
  if (outputDead_) return Key::ctrlBreak();
  return std::nullopt;
}

std::optional<Key> TerminalDevice::pendingEnding() {
  // The common answer costs two loads: no system call.
  if (terminateStatus_ == 0 && !ConsoleEnding::anyNoted()) return std::nullopt;
  const PendingEnding pending = ending_.take();
  if (pending.terminateStatus != 0 && terminateStatus_ == 0)
    terminateStatus_ = pending.terminateStatus;
  if (terminateStatus_ != 0) return Key::terminate(terminateStatus_);
  if (pending.breaks > 0) return Key::ctrlBreak();
  return std::nullopt;
}

void TerminalDevice::waitForInput(DWORD timeoutMs) {
  pacer_.beforeWait(timeoutMs == INFINITE ? -1 : static_cast<int>(timeoutMs));
  HANDLE handles[2] = {ending_.wakeEvent(), nullptr};
  DWORD count = 1;
  if (input_ == Input::Console && !inputDead_) handles[count++] = inputHandle_;
  if (input_ == Input::Stream && reader_) handles[count++] = reader_->ready;
  if (output_ == Output::VirtualTerminal || output_ == Output::Cells)
    timeoutMs = std::min(timeoutMs, kSizePollMs);
  const DWORD woken = ::WaitForMultipleObjects(count, handles, FALSE, timeoutMs);
  if (woken == WAIT_FAILED) {
    // A handle that cannot be waited on is an input that is gone.
    inputDead_ = true;
  }
  if (woken == WAIT_TIMEOUT) checkSize();
}

void TerminalDevice::takeStreamBytes() {
  if (reader_) {
    std::string bytes;
    {
      const std::lock_guard<std::mutex> lock(reader_->mutex);
      bytes.swap(reader_->bytes);
      if (reader_->ended) inputDead_ = true;
      ::ResetEvent(reader_->ready);
    }
    const auto now = KeyDecoder::Clock::now();
    for (const char c : bytes) decoder_.push(static_cast<std::uint8_t>(c), now);
  }
  // No byte comes after the end: a key begun just before it is settled now
  // (a lone ESC the Esc key, a begun sequence a key that types nothing), not
  // after the second the rest of a sequence is awaited.
  if (inputDead_) decoder_.endOfInput();
}

std::optional<Key> TerminalDevice::takeRecord(const INPUT_RECORD& record) {
  if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
    checkSize();
    return std::nullopt;
  }
  if (record.EventType != KEY_EVENT) return std::nullopt;
  const std::optional<Key> key = translateKeyEvent(keyEventOf(record.Event.KeyEvent));
  if (key) {
    // A key held down may come as one record with a count.
    for (WORD n = 1; n < record.Event.KeyEvent.wRepeatCount; ++n) repeated_.push_back(*key);
  }
  return key;
}

std::optional<Key> TerminalDevice::keyAtHand() {
  if (peeked_) return std::exchange(peeked_, std::nullopt);
  if (repeated_.empty()) return std::nullopt;
  const Key key = repeated_.front();
  repeated_.pop_front();
  return key;
}

std::optional<Key> TerminalDevice::readConsoleRecord() {
  DWORD waiting = 0;
  if (!::GetNumberOfConsoleInputEvents(inputHandle_, &waiting)) {
    inputDead_ = true;
    return std::nullopt;
  }
  if (waiting == 0) {
    waitForInput(INFINITE);
    return std::nullopt;
  }
  // One record at a time: what the program never reads stays in the
  // console's input for whoever reads after it.
  INPUT_RECORD record{};
  DWORD got = 0;
  if (!::ReadConsoleInputW(inputHandle_, &record, 1, &got)) {
    inputDead_ = true;
    return std::nullopt;
  }
  return got == 1 ? takeRecord(record) : std::nullopt;
}

Key TerminalDevice::readKey() {
  for (;;) {
    if (const auto end = ending()) return *end;
    if (const auto key = keyAtHand()) return handedOut(*key);
    if (input_ == Input::Console) {
      if (inputDead_) return Key::ctrlBreak();
      if (const auto key = readConsoleRecord()) return handedOut(*key);
      continue;
    }
    takeStreamBytes();
    if (const auto key = decoder_.next(KeyDecoder::Clock::now())) return handedOut(*key);
    const auto deadline = decoder_.deadline();
    if (inputDead_ && !deadline) return Key::ctrlBreak();
    waitForInput(millisecondsUntil(deadline));
  }
}

std::optional<Key> TerminalDevice::peekConsoleRecord() {
  INPUT_RECORD record{};
  DWORD got = 0;
  if (!::PeekConsoleInputW(inputHandle_, &record, 1, &got)) {
    inputDead_ = true;
    return std::nullopt;
  }
  if (got == 0) {
    waitForInput(INFINITE);
    return std::nullopt;
  }
  // A key is only looked at, and stays in the console's input; a record
  // that is no key (a release, a modifier, a size change) is taken.
  if (record.EventType == KEY_EVENT) {
    if (const auto key = translateKeyEvent(keyEventOf(record.Event.KeyEvent))) return key;
  }
  if (::ReadConsoleInputW(inputHandle_, &record, 1, &got) && got == 1) takeRecord(record);
  return std::nullopt;
}

Key TerminalDevice::waitForKey() {
  for (;;) {
    if (const auto end = ending()) return *end;
    if (peeked_) return *peeked_;
    if (!repeated_.empty()) return repeated_.front();
    if (input_ == Input::Console) {
      if (inputDead_) return Key::ctrlBreak();
      if (const auto key = peekConsoleRecord()) return *key;
      continue;
    }
    takeStreamBytes();
    if (decoder_.hasInput()) {
      if (const auto key = decoder_.next(KeyDecoder::Clock::now())) peeked_ = key;
      return peeked_.value_or(Key::noCharacter());
    }
    if (inputDead_) return Key::ctrlBreak();
    waitForInput(INFINITE);
  }
}

void TerminalDevice::dropTypeAhead() {
  if (input_ == Input::Console) ::FlushConsoleInputBuffer(inputHandle_);
  decoder_.clear();
  peeked_.reset();
  repeated_.clear();
}

}  // namespace zev::win32
