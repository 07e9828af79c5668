// The console device on a console of the test's own: a screen buffer nobody
// sees for the output, the console's input with records written into it.
// Without a console (a test run that is not on a terminal) they are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/cp437.hpp"
#include "platform/key_decoder.hpp"
#include "platform/terminal.hpp"
#include "platform/win32/terminal_device.hpp"
#include "tests/win32/print_key.hpp"

namespace zev {
namespace win32 {
namespace {

HANDLE openConsole(const wchar_t* name) {
  return ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

// The scan code of every record a test types, which no keyboard sends: the
// console's input may also get records the test never typed (Wine's console
// reads the terminal it runs on, and script(1) sends its end of input there
// as a key, at a moment of its own).
constexpr WORD kTypedScanCode = 0x7E57;

bool typedByTest(const INPUT_RECORD& record) {
  return record.EventType == KEY_EVENT &&
         record.Event.KeyEvent.wVirtualScanCode == kTypedScanCode;
}

INPUT_RECORD keyRecord(bool down, WORD vk, wchar_t ch, DWORD controls = 0, WORD repeat = 1) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
  record.Event.KeyEvent.wVirtualKeyCode = vk;
  record.Event.KeyEvent.wVirtualScanCode = kTypedScanCode;
  record.Event.KeyEvent.uChar.UnicodeChar = ch;
  record.Event.KeyEvent.dwControlKeyState = controls;
  record.Event.KeyEvent.wRepeatCount = repeat;
  return record;
}

class TerminalDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    input_ = openConsole(L"CONIN$");
    if (input_ == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no console to test on";
    ::FlushConsoleInputBuffer(input_);
    buffer_ = ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          CONSOLE_TEXTMODE_BUFFER, nullptr);
    ASSERT_NE(buffer_, INVALID_HANDLE_VALUE);
    resizeBuffer(80, 25);
  }
  void TearDown() override {
    if (buffer_ != nullptr && buffer_ != INVALID_HANDLE_VALUE) ::CloseHandle(buffer_);
    if (input_ != INVALID_HANDLE_VALUE) {
      ::FlushConsoleInputBuffer(input_);
      ::CloseHandle(input_);
    }
  }

  // The buffer and its window both `columns` x `rows`.
  void resizeBuffer(int columns, int rows) {
    const SMALL_RECT small{0, 0, 0, 0};
    ::SetConsoleWindowInfo(buffer_, TRUE, &small);
    ASSERT_TRUE(::SetConsoleScreenBufferSize(
        buffer_, COORD{static_cast<SHORT>(columns), static_cast<SHORT>(rows)}));
    const SMALL_RECT window{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
    ::SetConsoleWindowInfo(buffer_, TRUE, &window);
    const auto size = terminalSizeOf(buffer_);
    ASSERT_TRUE(size);
    ASSERT_EQ(size->columns, columns);
    ASSERT_EQ(size->rows, rows);
  }

  // Writes `records` behind what the test typed before, with no record of the
  // console's own in front of them: such records are taken out (and those
  // coming later stay behind the test's), so the device meets the test's
  // keys in the order typed whenever the console adds its own.
  void type(const std::vector<INPUT_RECORD>& records) {
    write(records);
    for (int round = 0;; ++round) {
      const std::vector<INPUT_RECORD> all = waiting();
      const auto firstForeign = std::find_if_not(all.begin(), all.end(), typedByTest);
      if (std::find_if(firstForeign, all.end(), typedByTest) == all.end()) return;
      ASSERT_LT(round, 100) << "the console keeps adding records of its own";
      std::vector<INPUT_RECORD> taken(all.size());
      DWORD got = 0;
      ASSERT_TRUE(::ReadConsoleInputW(input_, taken.data(), static_cast<DWORD>(taken.size()), &got));
      taken.resize(got);
      std::erase_if(taken, [](const INPUT_RECORD& record) { return !typedByTest(record); });
      write(taken);
    }
  }

  // The records the test typed that are still in the console's input.
  std::size_t eventsWaiting() {
    const std::vector<INPUT_RECORD> all = waiting();
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), typedByTest));
  }

  std::vector<INPUT_RECORD> waiting() {
    DWORD count = 0;
    if (!::GetNumberOfConsoleInputEvents(input_, &count) || count == 0) return {};
    std::vector<INPUT_RECORD> records(count);
    DWORD got = 0;
    if (!::PeekConsoleInputW(input_, records.data(), count, &got)) return {};
    records.resize(got);
    return records;
  }

  void write(const std::vector<INPUT_RECORD>& records) {
    if (records.empty()) return;
    DWORD written = 0;
    ASSERT_TRUE(::WriteConsoleInputW(input_, records.data(), static_cast<DWORD>(records.size()),
                                     &written));
    ASSERT_EQ(written, records.size());
  }

  // Differences between the buffer's top-left cells and `screen` shown on a
  // window `rows` high (row 2 left out below 25), blink aside.
  std::string differencesFrom(const Screen& screen, int rows) {
    const int shown = std::min(rows, kScreenRows);
    std::vector<CHAR_INFO> cells(static_cast<std::size_t>(kScreenColumns * shown));
    SMALL_RECT region{0, 0, kScreenColumns - 1, static_cast<SHORT>(shown - 1)};
    if (!::ReadConsoleOutputW(buffer_, cells.data(),
                              COORD{kScreenColumns, static_cast<SHORT>(shown)}, COORD{0, 0},
                              &region))
      return "the buffer cannot be read";
    std::string report;
    for (int row = 1; row <= shown; ++row) {
      const int screenRow = rows >= kScreenRows || row == 1 ? row : row + 1;
      for (int column = 1; column <= kScreenColumns; ++column) {
        const CHAR_INFO& got = cells[static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1)];
        const Cell& want = screen.cellAt(column, screenRow);
        const auto glyph = static_cast<char32_t>(got.Char.UnicodeChar);
        if (glyph == cp437::toUnicode(want.ch) && (got.Attributes & 0xFF) == (want.attr & 0x7F))
          continue;
        if (report.size() < 400)
          report += "cell " + std::to_string(column) + "," + std::to_string(row) + ": got U+" +
                    std::to_string(glyph) + " attr " + std::to_string(got.Attributes & 0xFF) +
                    "\n";
      }
    }
    return report;
  }

  std::pair<int, int> cursor() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ::GetConsoleScreenBufferInfo(buffer_, &info);
    return {info.dwCursorPosition.X + 1, info.dwCursorPosition.Y + 1};
  }

  HANDLE input_ = INVALID_HANDLE_VALUE;
  HANDLE buffer_ = nullptr;
  ConsoleEnding ending_;
};

Screen sampleScreen() {
  Screen screen;
  screen.setAttribute(makeAttribute(11, 0));
  screen.write("Zevrak \xC9\xCD\xBB title");
  screen.gotoXY(1, 3);
  screen.setAttribute(makeAttribute(14, 1, true));
  screen.write("yellow on blue \x01\x1B[31m");
  screen.setAttribute(7);
  screen.gotoXY(10, 25);
  return screen;
}

TEST_F(TerminalDeviceTest, DrawsTheScreenIntoTheBufferWithEitherApi) {
  for (const auto drawing :
       {TerminalDevice::Drawing::Automatic, TerminalDevice::Drawing::Cells}) {
    SCOPED_TRACE(drawing == TerminalDevice::Drawing::Cells ? "cells" : "automatic");
    resizeBuffer(80, 25);
    TerminalDevice device(input_, buffer_, ending_, drawing);
    device.takeTerminal();
    Screen screen = sampleScreen();
    device.present(screen);
    // An escape sequence in a text is glyphs, never a command.
    EXPECT_EQ(differencesFrom(screen, 25), "");
    EXPECT_EQ(cursor(), std::make_pair(10, 25));

    screen.gotoXY(1, 5);
    screen.write("one more line");
    device.present(screen);
    EXPECT_EQ(differencesFrom(screen, 25), "");
    EXPECT_EQ(cursor(), std::make_pair(14, 5));
    device.release();
  }
}

TEST_F(TerminalDeviceTest, AResizedWindowIsRedrawnAsATerminalIs) {
  TerminalDevice device(input_, buffer_, ending_, TerminalDevice::Drawing::Cells);
  device.takeTerminal();
  const Screen screen = sampleScreen();
  device.present(screen);

  // Larger: the screen in the corner, the rest blank in the console's colours.
  resizeBuffer(100, 30);
  type({keyRecord(true, 'X', L'x')});
  // The size change is seen at the next look at the input, or the next frame.
  EXPECT_EQ(device.waitForKey(), Key::character('x'));
  EXPECT_EQ(differencesFrom(screen, 25), "");
  std::vector<CHAR_INFO> rest(100 * 30);
  SMALL_RECT all{0, 0, 99, 29};
  ASSERT_TRUE(::ReadConsoleOutputW(buffer_, rest.data(), COORD{100, 30}, COORD{0, 0}, &all));
  for (int row = 0; row < 30; ++row)
    for (int column = 0; column < 100; ++column) {
      if (row < kScreenRows && column < kScreenColumns) continue;
      const CHAR_INFO& cell = rest[static_cast<std::size_t>(row * 100 + column)];
      ASSERT_EQ(cell.Char.UnicodeChar, L' ') << column << "," << row;
    }

  // Smaller: screen row 2 left out.
  resizeBuffer(80, 24);
  EXPECT_EQ(device.waitForKey(), Key::character('x'));
  EXPECT_EQ(differencesFrom(screen, 24), "");
  EXPECT_EQ(cursor(), std::make_pair(10, 24));
}

// Keys typed ahead put a frame off, as on a terminal: the screen that would be
// gone again at once is not drawn; the last key taken, or the release, brings
// the one asked for last.
TEST_F(TerminalDeviceTest, AFrameAskedForWhileKeysWaitGoesOutWhenTheyAreTaken) {
  TerminalDevice device(input_, buffer_, ending_, TerminalDevice::Drawing::Cells);
  device.takeTerminal();
  Screen screen = sampleScreen();
  device.present(screen);
  ASSERT_EQ(differencesFrom(screen, 25), "");
  const Screen shown = screen;

  type({keyRecord(true, 'A', L'a'), keyRecord(true, 'B', L'b')});
  screen.gotoXY(1, 5);
  screen.write("typed ahead");
  device.present(screen);
  EXPECT_EQ(differencesFrom(shown, 25), "") << "drawn while keys were waiting";
  EXPECT_EQ(device.readKey(), Key::character('a'));
  EXPECT_EQ(differencesFrom(shown, 25), "") << "drawn while a key was waiting";
  EXPECT_EQ(device.readKey(), Key::character('b'));
  // The console may have records of its own behind the keys (focus, a
  // release): then the frame waits for the next wait, or the release.
  if (eventsWaiting() == 0 && waiting().empty()) {
    EXPECT_EQ(differencesFrom(screen, 25), "");
  }

  type({keyRecord(true, 'C', L'c')});
  screen.gotoXY(1, 6);
  screen.write("the last screen");
  device.present(screen);
  device.release();
  EXPECT_EQ(differencesFrom(screen, 25), "") << "the last screen is the one that stays";
}

TEST_F(TerminalDeviceTest, AKeyOnlyWaitedForStaysInTheConsoleInput) {
  TerminalDevice device(input_, buffer_, ending_);
  device.takeTerminal();
  type({keyRecord(true, 0x10, 0), keyRecord(true, 'A', L'a'), keyRecord(false, 'A', L'a')});
  EXPECT_EQ(device.waitForKey(), Key::character('a'));
  // The Shift before it is no key and is gone; the key and its release stay.
  EXPECT_EQ(eventsWaiting(), 2u);
  EXPECT_EQ(device.waitForKey(), Key::character('a'));
  EXPECT_EQ(eventsWaiting(), 2u);
  device.release();
  INPUT_RECORD record{};
  DWORD got = 0;
  ASSERT_TRUE(::PeekConsoleInputW(input_, &record, 1, &got));
  ASSERT_EQ(got, 1u);
  EXPECT_TRUE(typedByTest(record));
  EXPECT_EQ(record.Event.KeyEvent.uChar.UnicodeChar, L'a') << "left for the next program";
}

TEST_F(TerminalDeviceTest, KeysAreReadOneRecordAtATime) {
  TerminalDevice device(input_, buffer_, ending_);
  device.takeTerminal();
  type({keyRecord(true, 'B', L'b', 0, 3), keyRecord(false, 'B', L'b'), keyRecord(true, 0x26, 0),
        keyRecord(true, 0x0D, L'\r'), keyRecord(true, 'Q', L'q')});
  EXPECT_EQ(device.readKey(), Key::character('b'));
  EXPECT_EQ(device.readKey(), Key::character('b')) << "a held key's repeats";
  EXPECT_EQ(device.readKey(), Key::character('b'));
  EXPECT_EQ(device.readKey(), Key::noCharacter()) << "cursor up";
  EXPECT_EQ(device.readKey(), Key::character(kEnter));
  EXPECT_EQ(eventsWaiting(), 1u) << "the q is not taken before it is read";
  device.dropTypeAhead();
  EXPECT_EQ(eventsWaiting(), 0u);
}

TEST_F(TerminalDeviceTest, CtrlCAndCtrlBreakAreCtrlBreakAndAClosedConsoleEndsWith129) {
  TerminalDevice device(input_, buffer_, ending_);
  device.takeTerminal();
  type({keyRecord(true, 'Y', L'y')});
  ASSERT_TRUE(ConsoleEnding::note(CTRL_C_EVENT));
  EXPECT_EQ(device.waitForKey(), Key::ctrlBreak()) << "Ctrl-C from the console's handler";
  ASSERT_TRUE(ConsoleEnding::note(CTRL_BREAK_EVENT));
  EXPECT_EQ(device.readKey(), Key::ctrlBreak()) << "Ctrl-Break, before the key typed ahead";
  EXPECT_EQ(device.readKey(), Key::character('y'));

  ASSERT_TRUE(ConsoleEnding::note(CTRL_CLOSE_EVENT));
  type({keyRecord(true, 'N', L'n')});
  EXPECT_EQ(device.readKey(), Key::terminate(129));
  EXPECT_EQ(device.waitForKey(), Key::terminate(129)) << "an ending stays asked for";
  EXPECT_FALSE(ConsoleEnding::note(99)) << "events that are not ours go to the next handler";
}

TEST_F(TerminalDeviceTest, AnEndingIsSeenBetweenBlocksOfAFileWithoutReadingAKey) {
  TerminalDevice device(input_, buffer_, ending_);
  device.takeTerminal();
  type({keyRecord(true, 'Y', L'y')});
  EXPECT_EQ(device.pendingEnding(), std::nullopt);
  ASSERT_TRUE(ConsoleEnding::note(CTRL_C_EVENT));
  EXPECT_EQ(device.pendingEnding(), Key::ctrlBreak());
  EXPECT_EQ(device.pendingEnding(), std::nullopt) << "a Ctrl-Break is reported once";
  ASSERT_TRUE(ConsoleEnding::note(CTRL_LOGOFF_EVENT));
  EXPECT_EQ(device.pendingEnding(), Key::terminate(129));
  EXPECT_EQ(device.pendingEnding(), Key::terminate(129)) << "an ending every time";
  EXPECT_EQ(eventsWaiting(), 1u) << "no key taken";
}

TEST_F(TerminalDeviceTest, ModesAndColoursAreRestored) {
  ASSERT_TRUE(::SetConsoleMode(input_, ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_INSERT_MODE));
  DWORD inputBefore = 0, outputBefore = 0;
  ASSERT_TRUE(::GetConsoleMode(input_, &inputBefore));
  ASSERT_TRUE(::GetConsoleMode(buffer_, &outputBefore));
  ASSERT_TRUE(::SetConsoleTextAttribute(buffer_, 0x1F));
  {
    TerminalDevice device(input_, buffer_, ending_);
    device.takeTerminal();
    DWORD during = 0;
    ASSERT_TRUE(::GetConsoleMode(input_, &during));
    EXPECT_EQ(during & (ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT), 0u)
        << "keys one at a time, no echo";
    EXPECT_NE(during & ENABLE_PROCESSED_INPUT, 0u) << "Ctrl-C a signal";
    device.present(sampleScreen());
  }  // released by the destructor
  DWORD inputAfter = 0, outputAfter = 0;
  ASSERT_TRUE(::GetConsoleMode(input_, &inputAfter));
  ASSERT_TRUE(::GetConsoleMode(buffer_, &outputAfter));
  EXPECT_EQ(inputAfter, inputBefore);
  EXPECT_EQ(outputAfter, outputBefore);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(::GetConsoleScreenBufferInfo(buffer_, &info));
  EXPECT_EQ(info.wAttributes, 0x1F);
}

TEST(TerminalDeviceStream, KeysFromAPipeAreDecodedLikeATerminalsAndItsEndIsCtrlBreak) {
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  const std::string script = "x\x1b[A\r\n";
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(writeEnd, script.data(), static_cast<DWORD>(script.size()), &written,
                          nullptr));
  ::CloseHandle(writeEnd);
  {
    ConsoleEnding ending;
    // The output is the pipe's other kind: a file that is no console.
    TerminalDevice device(readEnd, INVALID_HANDLE_VALUE, ending);
    device.takeTerminal();
    EXPECT_EQ(device.readKey(), Key::ctrlBreak()) << "no output at all: nothing to talk to";
  }
  HANDLE nul = ::CreateFileW(L"NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(nul, INVALID_HANDLE_VALUE);
  HANDLE readAgain = nullptr;
  ASSERT_TRUE(::CreatePipe(&readAgain, &writeEnd, nullptr, 0));
  ASSERT_TRUE(::WriteFile(writeEnd, script.data(), static_cast<DWORD>(script.size()), &written,
                          nullptr));
  ::CloseHandle(writeEnd);
  {
    ConsoleEnding ending;
    TerminalDevice device(readAgain, nul, ending);
    device.takeTerminal();
    EXPECT_EQ(device.waitForKey(), Key::character('x'));
    EXPECT_EQ(device.readKey(), Key::character('x'));
    EXPECT_EQ(device.readKey(), Key::noCharacter()) << "cursor up";
    EXPECT_EQ(device.readKey(), Key::character(kEnter)) << "CR LF is one Enter";
    EXPECT_EQ(device.readKey(), Key::ctrlBreak()) << "the end of the input";
    EXPECT_EQ(device.waitForKey(), Key::ctrlBreak());
  }
  ::CloseHandle(readEnd);
  ::CloseHandle(nul);
}

// A script that ends inside a key settles it at its end: a lone ESC is the
// Esc key, a begun sequence a key that types nothing, and neither waits for
// the rest of the key (a second for a begun sequence) before the end is
// Break.
TEST(TerminalDeviceStream, TheEndOfTheInputSettlesAKeyCutShortAtOnce) {
  struct Case {
    const char* what;
    std::string script;
    std::vector<Key> keys;  // before the end's Ctrl-Break
  };
  const Case cases[] = {
      {"a lone Esc", "x\x1b", {Key::character('x'), Key::character(kEsc)}},
      {"a cursor key cut short", "x\x1b[1;", {Key::character('x'), Key::noCharacter()}},
      {"a character cut short", "x\xe2\x94", {Key::character('x'), Key::noCharacter()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    HANDLE nul = ::CreateFileW(L"NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(nul, INVALID_HANDLE_VALUE);
    // The bytes cannot be stamped earlier than this: a wait for the
    // sequence's deadline would end a second after it at the soonest.
    const auto written = KeyDecoder::Clock::now();
    DWORD count = 0;
    ASSERT_TRUE(::WriteFile(writeEnd, c.script.data(), static_cast<DWORD>(c.script.size()), &count,
                            nullptr));
    ::CloseHandle(writeEnd);
    {
      ConsoleEnding ending;
      TerminalDevice device(readEnd, nul, ending);
      device.takeTerminal();
      for (const Key& key : c.keys) EXPECT_EQ(device.readKey(), key);
      EXPECT_EQ(device.readKey(), Key::ctrlBreak()) << "the end of the input";
      EXPECT_LT(KeyDecoder::Clock::now() - written, KeyDecoder::kSequenceGuard)
          << "the end waited for the rest of the key";
    }
    ::CloseHandle(readEnd);
    ::CloseHandle(nul);
  }
}

TEST(TerminalDeviceStream, AnOutputNobodyReadsEndsTheRunAsAHangUpAndSaysWhy) {
  HANDLE keysRead = nullptr, keysWrite = nullptr, screenRead = nullptr, screenWrite = nullptr;
  ASSERT_TRUE(::CreatePipe(&keysRead, &keysWrite, nullptr, 0));
  ASSERT_TRUE(::CreatePipe(&screenRead, &screenWrite, nullptr, 0));
  ::CloseHandle(screenRead);
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(keysWrite, "x", 1, &written, nullptr));
  {
    ConsoleEnding ending;
    TerminalDevice device(keysRead, screenWrite, ending);
    device.takeTerminal();
    EXPECT_EQ(device.outputError(), 0u);
    device.present(Screen());
    EXPECT_NE(device.outputError(), 0u);
    EXPECT_EQ(device.readKey(), Key::ctrlBreak()) << "before the x waiting in the input";
  }
  ::CloseHandle(keysWrite);
  ::CloseHandle(keysRead);
  ::CloseHandle(screenWrite);
}

// The child the tests below start: this test program again, with
// ZEV_CONSOLE_CHILD saying what its run does (a crash in the middle of it,
// or a wait for a key). It runs in place of the tests, as the set-up of the
// whole program, so it is no test of its own.
class ConsoleChild : public ::testing::Environment {
 public:
  explicit ConsoleChild(std::string how) : how_(std::move(how)) {}

  void SetUp() override {
    std::exit(runOnTerminal("child", [this](ConsoleDevice& device) -> int {
      device.present(Screen());
      if (how_ == "throw") throw std::runtime_error("nobody catches this");
      if (how_ == "fault") ::RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
      for (;;) {
        const Key key = device.readKey();
        if (key.kind == Key::Kind::Break) return 255;
        if (key.kind == Key::Kind::Terminate) return key.status;
      }
    }));
  }

 private:
  std::string how_;
};

[[maybe_unused]] const ::testing::Environment* const kConsoleChild =
    std::getenv("ZEV_CONSOLE_CHILD") != nullptr
        ? ::testing::AddGlobalTestEnvironment(new ConsoleChild(std::getenv("ZEV_CONSOLE_CHILD")))
        : nullptr;

class ConsoleChildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    input_ = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0,
                           nullptr);
    if (input_ == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no console to test on";
    ::FlushConsoleInputBuffer(input_);
    nul_ = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0,
                         nullptr);
    ASSERT_NE(nul_, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(::SetConsoleMode(input_, ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                                             ENABLE_ECHO_INPUT));
    ASSERT_TRUE(::GetConsoleMode(input_, &before_));
  }
  void TearDown() override {
    ::SetEnvironmentVariableW(L"ZEV_CONSOLE_CHILD", nullptr);
    // A child that had to be killed left its modes behind.
    if (input_ != INVALID_HANDLE_VALUE) ::SetConsoleMode(input_, before_);
    if (nul_ != INVALID_HANDLE_VALUE) ::CloseHandle(nul_);
    if (input_ != INVALID_HANDLE_VALUE) ::CloseHandle(input_);
  }

  // Starts this test program as the child, keys from the console and the
  // screen to nowhere, and returns its exit status once `whileRunning` is
  // done and the child has ended.
  DWORD runChild(const wchar_t* how, DWORD flags,
                 const std::function<void(const PROCESS_INFORMATION&)>& whileRunning = {}) {
    wchar_t self[MAX_PATH];
    EXPECT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    ::SetEnvironmentVariableW(L"ZEV_CONSOLE_CHILD", how);
    // GoogleTest's own catching off: the crash is the child's to handle.
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_catch_exceptions=0";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input_;
    startup.hStdOutput = nul_;
    startup.hStdError = nul_;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, flags, nullptr,
                          nullptr, &startup, &process)) {
      ADD_FAILURE() << "the child did not start";
      return 0;
    }
    if (whileRunning) whileRunning(process);
    EXPECT_EQ(::WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    DWORD status = 0;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return status;
  }

  DWORD inputMode() {
    DWORD mode = 0;
    ::GetConsoleMode(input_, &mode);
    return mode;
  }

  HANDLE input_ = INVALID_HANDLE_VALUE;
  HANDLE nul_ = INVALID_HANDLE_VALUE;
  DWORD before_ = 0;
};

TEST_F(ConsoleChildTest, ACrashRestoresTheConsoleAndEndsWith255) {
  for (const wchar_t* how : {L"fault", L"throw"}) {
    SCOPED_TRACE(how[0] == L'f' ? "an access violation" : "an exception nobody catches");
    EXPECT_EQ(runChild(how, 0), 255u);
    EXPECT_EQ(inputMode(), before_);
  }
}

TEST_F(ConsoleChildTest, CtrlBreakFromTheConsoleEndsTheWaitWith255) {
  bool sent = true;
  const DWORD status = runChild(L"wait", CREATE_NEW_PROCESS_GROUP, [&](const PROCESS_INFORMATION& child) {
    // The child has taken the console once its input no longer echoes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((inputMode() & ENABLE_ECHO_INPUT) != 0 && std::chrono::steady_clock::now() < until)
      ::Sleep(10);
    EXPECT_EQ(inputMode() & ENABLE_ECHO_INPUT, 0u) << "the child never took the console";
    if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, child.dwProcessId)) {
      sent = false;
      ::TerminateProcess(child.hProcess, 0);
    }
  });
  if (!sent) GTEST_SKIP() << "this console sends no Ctrl-Break to a process group (Wine's does not)";
  EXPECT_EQ(status, 255u);
  EXPECT_EQ(inputMode(), before_);
}

}  // namespace
}  // namespace win32
}  // namespace zev
