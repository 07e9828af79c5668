#include "platform/unix/terminal_device.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kit/kit.hpp"
#include "platform/terminal.hpp"
#include "platform/unix/wait_ready.hpp"
#include "tests/terminal/one_question.hpp"
#include "tests/terminal/pty_process.hpp"
#include "tests/terminal/vt_model.hpp"

namespace zev {
namespace {

using test::askOneQuestion;
using test::PtyProcess;
using test::sameModes;

// Writes plain text on standard output after the run, for the test to read.
void report(const std::string& text) {
  const std::string line = "\n{" + text + "}";
  [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, line.data(), line.size());
}

std::string keyName(const Key& key) {
  switch (key.kind) {
    case Key::Kind::Char: return std::to_string(key.ch);
    case Key::Kind::NoChar: return "nochar";
    case Key::Kind::Break: return "break";
    case Key::Kind::Terminate: return "terminate" + std::to_string(key.status);
  }
  return "?";
}

TEST(TerminalDevice, EveryWayOutRestoresTheModesAndGivesItsStatus) {
  struct Case {
    const char* name;
    const char* typed;  // typed at the question, or nullptr
    int signo;          // sent from outside, or 0
    int status;
    const char* shown;  // on the screen at the end
  };
  const Case cases[] = {
      {"answer", "x\ry", 0, 0, "answer Y"},
      {"Ctrl-C", "\x03", 0, 255, "^C"},
      {"Ctrl-\\", "\x1c", 0, 131, "Question ? "},
      {"SIGINT", nullptr, SIGINT, 255, "^C"},
      {"SIGTERM", nullptr, SIGTERM, 143, "Question ? "},
      {"SIGHUP", nullptr, SIGHUP, 129, "Question ? "},
      {"SIGQUIT", nullptr, SIGQUIT, 131, "Question ? "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyProcess pty(80, 25, askOneQuestion);
    ASSERT_TRUE(pty.started());
    ASSERT_TRUE(pty.waitForOutput("Question ?")) << pty.output();
    const std::size_t asked = pty.output().size();

    const termios during = pty.modesNow();
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0U);
    EXPECT_EQ(during.c_iflag & (ICRNL | IXON), 0U);
    EXPECT_NE(during.c_lflag & ISIG, 0U);

    if (c.typed != nullptr) pty.type(c.typed);
    if (c.signo != 0) pty.signal(c.signo);
    const auto status = pty.exitStatus();
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(*status, c.status);
    EXPECT_TRUE(sameModes(pty.modesNow(), pty.initialModes()));

    const std::string after = pty.output().substr(asked);
    EXPECT_NE(pty.output().find(c.shown), std::string::npos) << after;
    // Nothing typed was echoed, and the colours and cursor came back last.
    EXPECT_EQ(after.find('x'), std::string::npos) << after;
    EXPECT_EQ(after.find('y'), std::string::npos) << after;
    const std::string reset = TerminalWriter::kRelease;
    ASSERT_GE(after.size(), reset.size());
    EXPECT_EQ(after.substr(after.size() - reset.size()), reset);
  }
}

TEST(TerminalDevice, KeysArriveAsTheirCodesAndALoneEscSettles) {
  PtyProcess pty(80, 25, [] {
    return runOnTerminal("probe", [&](ConsoleDevice& device) {
      // Each key read is shown, so the test knows how far the reading got.
      Screen screen;
      device.present(screen);
      for (int i = 0; i < 5; ++i) {
        screen.write("[" + keyName(device.readKey()) + "]");
        device.present(screen);
      }
      return 0;
    });
  });
  ASSERT_TRUE(pty.waitForOutput("\x1b[2J"));
  // Enter stays 13, Ctrl-S is a key and does not stop the output, an
  // arrow is one key without a character.
  pty.type("\r\x13\x1b[A");
  ASSERT_TRUE(pty.waitForOutput("[nochar]")) << pty.output();
  // A lone Esc is Esc once it settled, with nothing typed after it.
  pty.type("\x1b");
  ASSERT_TRUE(pty.waitForOutput("[27]")) << pty.output();
  pty.type("q");
  ASSERT_EQ(pty.exitStatus(), 0);
  const std::string& out = pty.output();
  std::string keys;
  for (std::size_t open = out.find('['); open != std::string::npos; open = out.find('[', open + 1)) {
    const std::size_t close = out.find(']', open);
    if (close != std::string::npos && out[open - 1] != '\x1b') keys += out.substr(open, close - open + 1);
  }
  EXPECT_EQ(keys, "[13][19][nochar][27][113]") << out;
}

// ESCDELAY sets how long a lone Esc waits for the rest of a key. With the
// default the test types "[A" only once Esc has been read; with the longest
// delay a pause far below it keeps ESC [ A one key.
TEST(TerminalDevice, EscdelayDecidesWhenALoneEscIsTheEscKey) {
  struct Case {
    const char* escdelay;  // nullptr: unset
    bool waitForEsc;       // type the rest once Esc has been read
    const char* keys;
  };
  const Case cases[] = {
      {nullptr, true, "[27][91][65][113]"},
      {"abc", true, "[27][91][65][113]"},
      {"1000", false, "[nochar][113]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escdelay == nullptr ? "unset" : c.escdelay);
    PtyProcess pty(80, 25, [&] {
      if (c.escdelay != nullptr) ::setenv("ESCDELAY", c.escdelay, 1);
      return runOnTerminal("probe", [&](ConsoleDevice& device) {
        Screen screen;
        device.present(screen);
        std::string keys;
        for (Key key{}; key != Key::character('q');) {
          key = device.readKey();
          keys += "[" + keyName(key) + "]";
          screen.write("(" + keyName(key) + ")");
          device.present(screen);
        }
        report(keys);
        return 0;
      });
    });
    ASSERT_TRUE(pty.waitForOutput("\x1b[2J"));
    pty.type("\x1b");
    if (c.waitForEsc) {
      ASSERT_TRUE(pty.waitForOutput("(27)")) << pty.output();
    } else {
      ::usleep(200000);
    }
    pty.type("[A");
    if (!c.waitForEsc) {
      ASSERT_TRUE(pty.waitForOutput("(nochar)")) << pty.output();
    }
    pty.type("q");
    ASSERT_EQ(pty.exitStatus(), 0);
    EXPECT_NE(pty.output().find(std::string("{") + c.keys + "}"), std::string::npos) << pty.output();
  }
}

TEST(TerminalDevice, WaitingForAKeyLeavesItForWhoeverReadsNext) {
  PtyProcess pty(80, 25, [] {
    std::string seen;
    runOnTerminal("probe", [&](ConsoleDevice& device) {
      device.present(Screen{});
      seen += keyName(device.waitForKey()) + " ";
      seen += keyName(device.waitForKey()) + " ";
      seen += keyName(device.readKey()) + " ";
      return device.waitForKey().kind == Key::Kind::Break ? 1 : 0;
    });
    // The shell after the program: whatever is still in the input is its.
    termios raw{};
    ::tcgetattr(STDIN_FILENO, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    pollfd in{STDIN_FILENO, POLLIN, 0};
    char left = '-';
    if (::poll(&in, 1, 2000) == 1) [[maybe_unused]] const ssize_t n = ::read(STDIN_FILENO, &left, 1);
    report(seen + "left " + left);
    return 0;
  });
  ASSERT_TRUE(pty.waitForOutput("\x1b[2J"));
  pty.type("zq");
  ASSERT_EQ(pty.exitStatus(), 0);
  EXPECT_NE(pty.output().find("{nochar nochar 122 left q}"), std::string::npos) << pty.output();
}

TEST(TerminalDevice, SuspendRestoresTheTerminalAndResumeRedrawsIt) {
  PtyProcess pty(80, 25, askOneQuestion, /*asJob=*/true);
  ASSERT_TRUE(pty.waitForOutput("Question ?")) << pty.output();
  const std::size_t asked = pty.output().size();
  pty.type("\x1a");  // Ctrl-Z
  ASSERT_TRUE(pty.waitForOutput("[stopped ", asked)) << pty.output();
  // Stopped: the shell has its terminal back as it was.
  EXPECT_TRUE(sameModes(pty.modesNow(), pty.initialModes()));
  const std::string whileStopped = pty.output().substr(asked);
  EXPECT_NE(whileStopped.find(TerminalWriter::kRelease), std::string::npos);

  const std::size_t stoppedAt = whileStopped.find("[stopped ");
  const pid_t job = std::stoi(whileStopped.substr(stoppedAt + 9));
  const std::size_t before = pty.output().size();
  ::kill(job, SIGCONT);
  // Resumed: raw again, and the whole screen comes back from a clear.
  ASSERT_TRUE(pty.waitForOutput("Question ?", before)) << pty.output().substr(before);
  EXPECT_NE(pty.output().find("\x1b[2J", before), std::string::npos);
  EXPECT_EQ(pty.modesNow().c_lflag & (ICANON | ECHO), 0U);

  pty.type("n");
  ASSERT_EQ(pty.exitStatus(), 0);
  EXPECT_TRUE(sameModes(pty.modesNow(), pty.initialModes()));
}

TEST(TerminalDevice, StoppedFromOutsideAndContinuedItRedrawsEverything) {
  PtyProcess pty(80, 25, askOneQuestion);
  ASSERT_TRUE(pty.waitForOutput("Question ?")) << pty.output();
  const std::size_t before = pty.output().size();
  pty.signal(SIGSTOP);  // cannot be caught: nothing is restored before it
  pty.signal(SIGCONT);
  ASSERT_TRUE(pty.waitForOutput("\x1b[2J", before));
  ASSERT_TRUE(pty.waitForOutput("Question ?", before));
  pty.type("y");
  EXPECT_EQ(pty.exitStatus(), 0);
}

TEST(TerminalDevice, CtrlBreakFromOutsideLosesTheKeysTypedAhead) {
  PtyProcess pty(80, 25, [] {
    SignalWatch signals;
    TerminalDevice device(STDIN_FILENO, STDOUT_FILENO, signals, TerminalCaps::plainAnsi(), cp437::GlyphSet::utf8());
    device.takeTerminal();
    Screen screen;
    device.present(screen);
    int waiting = 0;
    for (int i = 0; i < 500 && waiting < 3; ++i) {
      ::ioctl(STDIN_FILENO, FIONREAD, &waiting);
      ::usleep(10000);
    }
    // Not a frame: with keys waiting, the device puts frames off until the
    // program waits for one.
    report("typed ahead");
    pollfd wake{signals.wakeFd(), POLLIN, 0};
    ::poll(&wake, 1, 5000);
    // The break comes before the keys that were typed ahead of it...
    const std::string first = keyName(device.readKey());
    device.dropTypeAhead();
    // ... and takes them with it.
    ::ioctl(STDIN_FILENO, FIONREAD, &waiting);
    device.release();
    report(first + " " + std::to_string(waiting));
    return 0;
  });
  ASSERT_TRUE(pty.waitForOutput("\x1b[2J"));
  pty.type("abc");
  ASSERT_TRUE(pty.waitForOutput("typed ahead"));
  pty.signal(SIGINT);
  ASSERT_EQ(pty.exitStatus(), 0);
  EXPECT_NE(pty.output().find("{break 0}"), std::string::npos) << pty.output();
}

// Ctrl-C at each point of a key wait, made to come exactly there: the
// device's hook tells the test, which types Ctrl-C and waits until its
// signal has come (the terminal has flushed the key by then). At the
// point between the wait and the read, a read that blocks would sleep
// until the next key.
TEST(TerminalDevice, CtrlCAtEveryPointOfAKeyWaitEndsTheRunAtOnce) {
  using Point = TerminalDevice::InputPoint;
  struct Case {
    const char* name;
    Point point;
    bool keyFirst;  // a key is typed first, to reach the point
  };
  const Case cases[] = {
      {"before the wait", Point::BeforeWait, false},
      {"between the wait and the read", Point::BeforeRead, true},
      {"after the read", Point::AfterRead, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int reached[2];
    ASSERT_EQ(::pipe(reached), 0);
    PtyProcess pty(80, 25, [&] {
      ::close(reached[0]);
      SignalWatch signals;
      TerminalDevice device(STDIN_FILENO, STDOUT_FILENO, signals, TerminalCaps::plainAnsi(),
                            cp437::GlyphSet::utf8());
      device.takeTerminal();
      bool done = false;
      device.setInputHook([&](Point point) {
        if (done || point != c.point) return;
        int waiting = 0;
        // The first try to read comes before any wait: not the point meant.
        if (point == Point::BeforeRead && (::ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0 || waiting == 0))
          return;
        done = true;
        [[maybe_unused]] const ssize_t n = ::write(reached[1], "!", 1);
        pollfd wake{signals.wakeFd(), POLLIN, 0};
        ::poll(&wake, 1, 10000);
      });
      kit::Kit kit(device, {kit::FrameColours::KeepBackground, kit::PauseKey::Taken});
      const int status = kit::runDialogue(kit, [&] {
        kit.write("Question ? ");
        char answer = ' ';
        kit.askYesNo(answer);
        kit.writeLine(std::string("answer ") + answer);
      });
      device.release();
      return status;
    });
    ::close(reached[1]);
    ASSERT_TRUE(pty.waitForOutput("Question ? ")) << pty.output();
    if (c.keyFirst) pty.type("a");
    pollfd note{reached[0], POLLIN, 0};
    ASSERT_EQ(::poll(&note, 1, 10000), 1) << "the point was never reached";
    ::close(reached[0]);
    pty.type("\x03");
    const auto status = pty.exitStatus(std::chrono::seconds(5));
    ASSERT_TRUE(status.has_value()) << "still waiting after the Ctrl-C";
    EXPECT_EQ(*status, 255);
    test::VtModel vt(80, 25);
    vt.lineFeedReturns(true);
    vt.apply(pty.output());
    EXPECT_EQ(vt.rowText(1).substr(0, 13), "Question ? ^C") << pty.output();
    EXPECT_TRUE(sameModes(pty.modesNow(), pty.initialModes()));
  }
}

// Recurses until the stack runs out; the volatile array keeps every frame.
[[gnu::noinline]] int overflowTheStack(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth < 0) return 0;  // never: only wrap-around would get here
  return overflowTheStack(depth + 1) + frame[0];
}

TEST(TerminalDevice, ACrashStillRestoresTheTerminal) {
  struct Case {
    const char* name;
    void (*crash)();
  };
  const Case cases[] = {
      {"abort", [] { std::abort(); }},
      {"SIGSEGV", [] { ::raise(SIGSEGV); }},
      {"SIGBUS", [] { ::raise(SIGBUS); }},
      {"SIGFPE", [] { ::raise(SIGFPE); }},
      {"SIGILL", [] { ::raise(SIGILL); }},
      {"stack overflow", [] { overflowTheStack(1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyProcess pty(80, 25, [&] {
      // A sanitizer's report of the crash would land on the screen.
      const int devNull = ::open("/dev/null", O_WRONLY);
      ::dup2(devNull, STDERR_FILENO);
      return runOnTerminal("probe", [&](ConsoleDevice& device) {
        Screen screen;
        screen.setAttribute(makeAttribute(14, 1, true));
        screen.write("about to crash");
        device.present(screen);
        c.crash();
        return 0;
      });
    });
    const auto status = pty.exitStatus();
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(*status, 0);
    EXPECT_TRUE(sameModes(pty.modesNow(), pty.initialModes()));
    const std::string& out = pty.output();
    const std::size_t drawn = out.find("about to crash");
    ASSERT_NE(drawn, std::string::npos) << out;
    EXPECT_NE(out.find(TerminalWriter::kEmergencyReset, drawn), std::string::npos) << out;
  }
}

TEST(TerminalDevice, AResizeRedrawsEverythingAtTheNewSize) {
  PtyProcess pty(80, 25, askOneQuestion);
  ASSERT_TRUE(pty.waitForOutput("Question ?")) << pty.output();
  std::size_t before = pty.output().size();
  pty.resize(80, 24);
  // At 24 rows the question (screen row 3) stands on terminal row 2.
  ASSERT_TRUE(pty.waitForOutput("\x1b[2J", before));
  ASSERT_TRUE(pty.waitForOutput("Question ?", before));
  test::VtModel vt(80, 24);
  vt.lineFeedReturns(true);  // a pseudo-terminal's ONLCR
  vt.apply(pty.output().substr(before));
  EXPECT_EQ(vt.rowText(2).substr(0, 10), "Question ?");

  before = pty.output().size();
  pty.resize(40, 10);  // too small now: what fits, nothing past column 40
  ASSERT_TRUE(pty.waitForOutput("\x1b[2J", before));
  ASSERT_TRUE(pty.waitForOutput("Questio", before));
  EXPECT_EQ(pty.output().find("\x1b[1;41H", before), std::string::npos);
  pty.type("y");
  EXPECT_EQ(pty.exitStatus(), 0);
}

TEST(TerminalDevice, ATerminalTooSmallAtStartIsLeftAlone) {
  PtyProcess pty(79, 30, [] {
    ::dup2(STDOUT_FILENO, STDERR_FILENO);
    bool bodyRan = false;
    const int status = runOnTerminal("zevprobe", [&](ConsoleDevice&) {
      bodyRan = true;
      return 0;
    });
    return bodyRan ? 99 : status;
  });
  ASSERT_EQ(pty.exitStatus(), 1);
  EXPECT_EQ(pty.output(), "zevprobe: needs a terminal of at least 80x24, this one is 79x30\r\n");
  EXPECT_TRUE(sameModes(pty.modesNow(), pty.initialModes()));
}

TEST(TerminalDevice, InputThatIsNotATerminalIsReadAsScriptedKeys) {
  int keys[2];
  ASSERT_EQ(::pipe(keys), 0);
  const std::string script = "ab\x1b[A\r";
  ASSERT_EQ(::write(keys[1], script.data(), script.size()), static_cast<ssize_t>(script.size()));
  ::close(keys[1]);
  const int output = ::open("/dev/null", O_WRONLY);
  {
    SignalWatch signals;
    TerminalDevice device(keys[0], output, signals, TerminalCaps::plainAnsi(), cp437::GlyphSet::utf8());
    device.takeTerminal();
    device.present(Screen{});
    // Looking at the waiting key does not lose it.
    EXPECT_EQ(device.waitForKey(), Key::character('a'));
    EXPECT_EQ(device.readKey(), Key::character('a'));
    EXPECT_EQ(device.readKey(), Key::character('b'));
    EXPECT_EQ(device.readKey(), Key::noCharacter());
    EXPECT_EQ(device.readKey(), Key::character(13));
    // The end of the input is Break, as often as it is asked: no spinning.
    EXPECT_EQ(device.readKey(), Key::ctrlBreak());
    EXPECT_EQ(device.waitForKey(), Key::ctrlBreak());
    EXPECT_EQ(device.readKey(), Key::ctrlBreak());
  }
  ::close(keys[0]);
  ::close(output);
}

TEST(TerminalDevice, AFrameGoesOutInOneWrite) {
  // Each write on a packet socket arrives as one packet: counting packets
  // counts writes.
  int keys[2];
  int packets[2];
  ASSERT_EQ(::pipe(keys), 0);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, packets), 0);
  const auto writesWaiting = [&] {
    std::vector<std::size_t> sizes;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::recv(packets[1], buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) return sizes;
      sizes.push_back(static_cast<std::size_t>(n));
    }
  };
  {
    SignalWatch signals;
    TerminalDevice device(keys[0], packets[0], signals, TerminalCaps::plainAnsi(), cp437::GlyphSet::utf8());
    device.takeTerminal();
    Screen screen;
    for (int row = 1; row <= kScreenRows; ++row) {
      screen.setAttribute(static_cast<Attribute>(row * 9));
      screen.write(std::string(80, static_cast<char>(0xB0 + row)));
    }
    device.present(screen);
    EXPECT_EQ(writesWaiting().size(), 1U);
    screen.gotoXY(5, 5);
    screen.write("x");
    device.present(screen);
    const auto sizes = writesWaiting();
    ASSERT_EQ(sizes.size(), 1U);
    EXPECT_LT(sizes[0], 24U);  // a handful of bytes for one cell
    EXPECT_EQ(device.writer().counters().frames, 2U);
  }
  for (const int fd : {keys[0], keys[1], packets[0], packets[1]}) ::close(fd);
}

TEST(TerminalDevice, AnOutputThatFailsEndsTheRunAsAHangUp) {
  int keys[2];
  int screen[2];
  ASSERT_EQ(::pipe(keys), 0);
  ASSERT_EQ(::pipe(screen), 0);
  ::close(screen[0]);  // nobody reads the output: EPIPE, SIGPIPE ignored
  {
    SignalWatch signals;
    TerminalDevice device(keys[0], screen[1], signals, TerminalCaps::plainAnsi(), cp437::GlyphSet::utf8());
    device.takeTerminal();
    device.present(Screen{});
    EXPECT_EQ(device.readKey(), Key::ctrlBreak());
    device.present(Screen{});
  }
  for (const int fd : {keys[0], keys[1], screen[1]}) ::close(fd);
}

TEST(TerminalDevice, EverySignalThatEndsAProcessRestoresTheModesAndGives128PlusItsNumber) {
  struct Case {
    const char* name;
    int signo;
  };
  std::vector<Case> cases = {
      {"SIGUSR1", SIGUSR1},     {"SIGUSR2", SIGUSR2}, {"SIGALRM", SIGALRM},
      {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF}, {"SIGXCPU", SIGXCPU},
      {"SIGTRAP", SIGTRAP},     {"SIGSYS", SIGSYS},
#ifdef __linux__
      // Ignored by default on macOS and the BSDs (and SIGPWR on NetBSD).
      {"SIGIO", SIGIO},
#ifdef SIGPWR
      {"SIGPWR", SIGPWR},
#endif
#ifdef SIGSTKFLT
      {"SIGSTKFLT", SIGSTKFLT},
#endif
#endif
  };
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  cases.push_back({"SIGRTMIN", SIGRTMIN});
  cases.push_back({"SIGRTMAX", SIGRTMAX});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyProcess pty(80, 25, [] {
      // A sanitizer's word on a trap would land on the screen.
      const int devNull = ::open("/dev/null", O_WRONLY);
      ::dup2(devNull, STDERR_FILENO);
      return askOneQuestion();
    });
    ASSERT_TRUE(pty.waitForOutput("Question ? ")) << pty.output();
    const std::size_t asked = pty.output().size();
    pty.signal(c.signo);
    const auto status = pty.exitStatus();
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(*status, 128 + c.signo);
    EXPECT_TRUE(sameModes(pty.modesNow(), pty.initialModes()));
    const std::string after = pty.output().substr(asked);
    // Colours and cursor back, the orderly way or the emergency way.
    EXPECT_TRUE(after.find(TerminalWriter::kRelease) != std::string::npos ||
                after.find(TerminalWriter::kEmergencyReset) != std::string::npos)
        << after;
  }
}

TEST(TerminalDevice, AStandardDescriptorClosedAtStartIsOpenedOnDevNull) {
  struct Case {
    const char* name;
    int closed;
    const char* typed;
    int status;
    const char* shown;  // the whole output after the run, or what it holds
    bool whole;
  };
  const Case cases[] = {
      // No keys at all: the end of the input, as from an empty file.
      {"input", STDIN_FILENO, nullptr, 255, "^C", false},
      // Nothing can be shown: a dead terminal, and the reason on stderr.
      {"output", STDOUT_FILENO, nullptr, 255,
       "probe: cannot write to standard output: Bad file descriptor\r\n", true},
      {"error", STDERR_FILENO, "y", 0, "answer Y", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyProcess pty(80, 25, [&] {
      ::dup2(STDOUT_FILENO, STDERR_FILENO);
      ::close(c.closed);
      return askOneQuestion();
    });
    if (c.typed != nullptr) {
      ASSERT_TRUE(pty.waitForOutput("Question ? ")) << pty.output();
      pty.type(c.typed);
    }
    const auto status = pty.exitStatus();
    ASSERT_TRUE(status.has_value()) << "still running: " << pty.output();
    EXPECT_EQ(*status, c.status);
    EXPECT_TRUE(sameModes(pty.modesNow(), pty.initialModes()));
    if (c.whole)
      EXPECT_EQ(pty.output(), c.shown);
    else
      EXPECT_NE(pty.output().find(c.shown), std::string::npos) << pty.output();
  }
}

TEST(TerminalDevice, AnOutputThatCannotBeWrittenEndsWith255AndSaysWhy) {
  struct Case {
    const char* name;
    int (*openOutput)();
    const char* reason;
  };
  const Case cases[] = {
      {"/dev/full", [] { return ::open("/dev/full", O_WRONLY); }, "No space left on device"},
      {"a pipe nobody reads",
       [] {
         int ends[2];
         if (::pipe(ends) != 0) return -1;
         ::close(ends[0]);
         return ends[1];
       },
       "Broken pipe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyProcess pty(80, 25, [&] {
      ::dup2(STDOUT_FILENO, STDERR_FILENO);
      ::dup2(c.openOutput(), STDOUT_FILENO);
      return askOneQuestion();
    });
    const auto status = pty.exitStatus();
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(*status, 255);
    EXPECT_EQ(pty.output(), std::string("probe: cannot write to standard output: ") + c.reason + "\r\n");
    // The keyboard was still the terminal's: its modes are back too.
    EXPECT_TRUE(sameModes(pty.modesNow(), pty.initialModes()));
  }
}

// What runOnTerminal does, with the descriptors chosen: SharedOnly is the
// path of a user who cannot open the terminal again (after su or sudo -u).
int runWithDescriptors(TerminalDevice::Descriptors descriptors,
                       const std::function<int(ConsoleDevice&)>& body) {
  SignalWatch signals;
  TerminalDevice device(STDIN_FILENO, STDOUT_FILENO, signals, TerminalCaps::plainAnsi(),
                        cp437::GlyphSet::utf8(), {}, descriptors);
  device.takeTerminal();
  const int status = body(device);
  device.release();
  SignalWatch::holdUntilExit();
  return status;
}

TEST(TerminalDevice, ATerminalThatStopsReadingNeverDelaysAnEnding) {
  using Descriptors = TerminalDevice::Descriptors;
  struct Case {
    const char* name;
    Descriptors descriptors;
    const char* typed;  // typed while the output is stopped, or nullptr
    int signo;          // sent then, or 0
    int status;
  };
  const Case cases[] = {
      {"SIGTERM", Descriptors::OwnWherePossible, nullptr, SIGTERM, 143},
      {"SIGHUP", Descriptors::OwnWherePossible, nullptr, SIGHUP, 129},
      {"Ctrl-C", Descriptors::OwnWherePossible, "\x03", 0, 255},
      {"SIGTERM, shared descriptor", Descriptors::SharedOnly, nullptr, SIGTERM, 143},
      {"Ctrl-C, shared descriptor", Descriptors::SharedOnly, "\x03", 0, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The child says on a pipe of its own when it has the answer, so the
    // test knows the next frame is on its way to the stopped terminal.
    int answered[2];
    ASSERT_EQ(::pipe(answered), 0);
    PtyProcess pty(80, 25, [&] {
      ::close(answered[0]);
      return runWithDescriptors(c.descriptors, [&](ConsoleDevice& device) {
        kit::Kit kit(device, {kit::FrameColours::KeepBackground, kit::PauseKey::Taken});
        return kit::runDialogue(kit, [&] {
          kit.openScreenFrame("T");
          kit.write("Question ? ");
          char answer = ' ';
          kit.askYesNo(answer);
          [[maybe_unused]] const ssize_t n = ::write(answered[1], &answer, 1);
          kit.writeLine(std::string("answer ") + answer);
          kit.write("Next ? ");
          kit.askYesNo(answer);
        });
      });
    });
    ::close(answered[1]);
    ASSERT_TRUE(pty.waitForOutput("Question ? ")) << pty.output();
    // XOFF from the terminal's side: nothing written gets through now.
    ASSERT_EQ(::tcflow(pty.slave(), TCOOFF), 0);
    pty.type("y");
    pollfd note{answered[0], POLLIN, 0};
    ASSERT_EQ(::poll(&note, 1, 30000), 1) << "the answer was never read";
    ::close(answered[0]);
    if (c.typed != nullptr) pty.type(c.typed);
    if (c.signo != 0) pty.signal(c.signo);
    const auto status = pty.exitStatus();
    ::tcflow(pty.slave(), TCOON);
    ASSERT_TRUE(status.has_value()) << "still waiting for the terminal";
    EXPECT_EQ(*status, c.status);
    EXPECT_TRUE(sameModes(pty.modesNow(), pty.initialModes()));
    // The descriptor the child shared with us (and with a shell) blocks
    // again, as it did before the ending.
    EXPECT_EQ(::fcntl(pty.slave(), F_GETFL) & O_NONBLOCK, 0);
    // The frame with the answer never went out, nor did the next question.
    pty.exitStatus();
    EXPECT_EQ(pty.output().find("Next ? "), std::string::npos) << pty.output();
  }
}

// A crash's emergency reset goes through the same descriptor: on a stopped
// terminal it must not hold the crash up either, and the shared descriptor
// blocks again for the shell afterwards.
TEST(TerminalDevice, ACrashOnAStoppedTerminalEndsAtOnceThroughTheSharedDescriptor) {
  int stopped[2];
  ASSERT_EQ(::pipe(stopped), 0);
  PtyProcess pty(80, 25, [&] {
    ::close(stopped[1]);
    // The fault's default action after ours, not a sanitizer's report.
    ::signal(SIGSEGV, SIG_DFL);
    return runWithDescriptors(TerminalDevice::Descriptors::SharedOnly, [&](ConsoleDevice& device) {
      Screen screen;
      screen.write("about to crash");
      device.present(screen);
      char go = 0;
      [[maybe_unused]] const ssize_t n = ::read(stopped[0], &go, 1);
      ::raise(SIGSEGV);
      return 0;
    });
  });
  ::close(stopped[0]);
  ASSERT_TRUE(pty.waitForOutput("about to crash")) << pty.output();
  ASSERT_EQ(::tcflow(pty.slave(), TCOOFF), 0);
  ASSERT_EQ(::write(stopped[1], "g", 1), 1);
  ::close(stopped[1]);
  const auto status = pty.exitStatus(std::chrono::seconds(5));
  ::tcflow(pty.slave(), TCOON);
  ASSERT_TRUE(status.has_value()) << "the crash waited for the terminal";
  EXPECT_EQ(pty.killedBy(), SIGSEGV);
  EXPECT_TRUE(sameModes(pty.modesNow(), pty.initialModes()));
  EXPECT_EQ(::fcntl(pty.slave(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(TerminalDevice, APendingEndingIsSeenWithoutReadingAKey) {
  int keys[2];
  ASSERT_EQ(::pipe(keys), 0);
  const int output = ::open("/dev/null", O_WRONLY);
  {
    SignalWatch signals;
    TerminalDevice device(keys[0], output, signals, TerminalCaps::plainAnsi(), cp437::GlyphSet::utf8());
    device.takeTerminal();
    EXPECT_EQ(device.pendingEnding(), std::nullopt);
    // Ctrl-Break is reported once; the key typed ahead stays for later.
    ASSERT_EQ(::write(keys[1], "a", 1), 1);
    ::raise(SIGINT);
    EXPECT_EQ(device.pendingEnding(), Key::ctrlBreak());
    EXPECT_EQ(device.pendingEnding(), std::nullopt);
    EXPECT_EQ(device.readKey(), Key::character('a'));
    // An ending from outside stays: every check and read reports it.
    ::raise(SIGTERM);
    EXPECT_EQ(device.pendingEnding(), Key::terminate(143));
    EXPECT_EQ(device.pendingEnding(), Key::terminate(143));
    EXPECT_EQ(device.readKey(), Key::terminate(143));
  }
  for (const int fd : {keys[0], keys[1], output}) ::close(fd);
}

// The wait under the device, whichever system call it is built on (the
// select preset builds the select() one). These carry the device's name so
// that the select stage runs them.
TEST(TerminalDevice, TheWaitSeesAReadyDescriptorAboveAnIdleOne) {
  int idle[2];
  int busy[2];
  ASSERT_EQ(::pipe(idle), 0);
  ASSERT_EQ(::pipe(busy), 0);
  // The ready one well above the idle one, in either order of the entries.
  const int high = ::fcntl(busy[0], F_DUPFD, 200);
  ASSERT_GE(high, 200);
  ASSERT_EQ(::write(busy[1], "k", 1), 1);
  for (const bool readyFirst : {false, true}) {
    SCOPED_TRACE(readyFirst ? "ready entry first" : "idle entry first");
    WaitOn entries[2] = {{idle[0], false}, {high, false}};
    if (readyFirst) std::swap(entries[0], entries[1]);
    ASSERT_EQ(waitReady(entries, 2, 1000), WaitResult::Ready);
    EXPECT_EQ(entries[readyFirst ? 0 : 1].ready, true);
    EXPECT_EQ(entries[readyFirst ? 1 : 0].ready, false);
  }
  // Writable: a pipe with room.
  WaitOn writable[2] = {{idle[0], false}, {::fcntl(busy[1], F_DUPFD, 300), true}};
  ASSERT_EQ(waitReady(writable, 2, 1000), WaitResult::Ready);
  EXPECT_TRUE(writable[1].ready);
  EXPECT_FALSE(writable[0].ready);
  for (const int fd : {idle[0], idle[1], busy[0], busy[1], high, writable[1].fd}) ::close(fd);
}

// Raises the limit of open files, where the hard limit allows, so that
// descriptor `high` can be opened; says whether it can.
bool allowDescriptor(int high) {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return false;
  if (files.rlim_cur <= static_cast<rlim_t>(high)) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, static_cast<rlim_t>(high) + 1);
    ::setrlimit(RLIMIT_NOFILE, &files);
    ::getrlimit(RLIMIT_NOFILE, &files);
  }
  return files.rlim_cur > static_cast<rlim_t>(high);
}

// select()'s sets hold descriptors below FD_SETSIZE: one at or above it is
// refused, never handed to FD_SET (which would write past the set). poll()
// takes it as any other.
TEST(TerminalDevice, TheWaitRefusesADescriptorItCannotTake) {
  const bool selectWait = highestWaitableDescriptor() < 4096;
  const int high = selectWait ? highestWaitableDescriptor() + 1 : 1100;
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  if (!allowDescriptor(high))
    GTEST_SKIP() << "no descriptor " << high << " can be opened here (RLIMIT_NOFILE)";
  int keys[2];
  ASSERT_EQ(::pipe(keys), 0);
  ASSERT_EQ(::write(keys[1], "a", 1), 1);
  ASSERT_EQ(::dup2(keys[0], high), high);
  WaitOn entries[2] = {{keys[0], false}, {high, false}};
  EXPECT_EQ(waitReady(entries, 2, 0), selectWait ? WaitResult::Unwaitable : WaitResult::Ready);
  EXPECT_FALSE(entries[1].ready && selectWait);
  for (const int fd : {keys[0], keys[1], high}) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &before);
}

// select() takes descriptors below FD_SETSIZE only; one past it is never
// handed to FD_SET (which would write past the set): the run ends as on a
// dead terminal, and says why. poll() takes it as any other.
TEST(TerminalDevice, AKeyOnADescriptorPastWhatTheWaitTakesEndsTheRunSayingWhy) {
  const int high = highestWaitableDescriptor() < 4096 ? highestWaitableDescriptor() + 1 : 1100;
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  if (!allowDescriptor(high))
    GTEST_SKIP() << "no descriptor " << high << " can be opened here (RLIMIT_NOFILE)";
  int keys[2];
  ASSERT_EQ(::pipe(keys), 0);
  ASSERT_EQ(::write(keys[1], "a", 1), 1);
  ASSERT_EQ(::dup2(keys[0], high), high);
  const int output = ::open("/dev/null", O_WRONLY);
  {
    SignalWatch signals;
    TerminalDevice device(high, output, signals, TerminalCaps::plainAnsi(), cp437::GlyphSet::utf8());
    device.takeTerminal();
    const bool tooHigh = high > highestWaitableDescriptor();
    EXPECT_EQ(device.readKey(), tooHigh ? Key::ctrlBreak() : Key::character('a'));
    EXPECT_EQ(device.outputError(), tooHigh ? EMFILE : 0);
  }
  for (const int fd : {keys[0], keys[1], high, output}) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &before);
}

// A terminal whose other side has gone (the emulator closed, the link
// dropped): a key read gets Break, and so does a wait for a key, as often
// as asked, with no spinning on the dead descriptor.
TEST(TerminalDevice, ATerminalThatHangsUpEndsTheKeyReadsAsBreak) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const int output = ::open("/dev/null", O_WRONLY);
  {
    SignalWatch signals;
    TerminalDevice device(slave, output, signals, TerminalCaps::plainAnsi(), cp437::GlyphSet::utf8());
    device.takeTerminal();
    ASSERT_EQ(::write(master, "a", 1), 1);
    EXPECT_EQ(device.readKey(), Key::character('a'));
    ::close(master);
    EXPECT_EQ(device.readKey(), Key::ctrlBreak());
    EXPECT_EQ(device.waitForKey(), Key::ctrlBreak());
    EXPECT_EQ(device.readKey(), Key::ctrlBreak());
  }
  ::close(slave);
  ::close(output);
}

void theirHandler(int) {}

TEST(TerminalDevice, AHandlerInstalledOverOursIsLeftInPlace) {
  struct sigaction before {};
  ::sigaction(SIGTERM, nullptr, &before);
  {
    SignalWatch signals;
    struct sigaction replacement {};
    replacement.sa_handler = theirHandler;
    sigemptyset(&replacement.sa_mask);
    ::sigaction(SIGTERM, &replacement, nullptr);
  }
  struct sigaction now {};
  ::sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, &theirHandler);
  ::sigaction(SIGTERM, &before, nullptr);
  // Ours, though, goes: SIGHUP is as it was before the watch.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction saved {};
  ::sigaction(SIGHUP, &ignore, &saved);
  { SignalWatch signals; }
  ::sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  ::sigaction(SIGHUP, &saved, nullptr);
}

TEST(TerminalDevice, MouseReportsAndStringsNeitherAnswerAQuestionNorTypeIntoAnEntry) {
  // Their bytes hold "n" and letters on purpose: read as keys, they would
  // answer N and type into the entry.
  const std::vector<std::pair<const char*, std::string>> sequences = {
      {"X10 mouse report", "\x1b[M nn"},
      {"SGR mouse report", "\x1b[<0;10;5M"},
      {"OSC", "\x1b]0;no\x07"},
      {"DCS", "\x1bPno\x1b\\"},
      {"APC", "\x1b_no\x1b\\"},
      {"PM", "\x1b^no\x1b\\"},
      {"SOS", "\x1bXno\x07"},
      {"ESC #", "\x1b#n"},
      {"ESC (", "\x1b(n"},
      {"ESC )", "\x1b)n"},
  };
  for (const auto& [name, bytes] : sequences) {
    SCOPED_TRACE(name);
    int keys[2];
    ASSERT_EQ(::pipe(keys), 0);
    const std::string script = bytes + "y" + bytes + "ab" + bytes + "\r";
    ASSERT_EQ(::write(keys[1], script.data(), script.size()), static_cast<ssize_t>(script.size()));
    ::close(keys[1]);
    const int output = ::open("/dev/null", O_WRONLY);
    {
      SignalWatch signals;
      TerminalDevice device(keys[0], output, signals, TerminalCaps::plainAnsi(), cp437::GlyphSet::utf8());
      device.takeTerminal();
      kit::Kit kit(device, {kit::FrameColours::KeepBackground, kit::PauseKey::Taken});
      char answer = ' ';
      std::string text;
      const int status = kit::runDialogue(kit, [&] {
        kit.write("Q ? ");
        kit.askYesNo(answer);
        kit.write("Name : ");
        kit.readLine(text, 255);
      });
      EXPECT_EQ(status, 0);
      EXPECT_EQ(answer, 'Y');
      EXPECT_EQ(text, "ab");
      EXPECT_EQ(kit.screen().trimmedRow(3), "Name : ab");
    }
    ::close(keys[0]);
    ::close(output);
  }
}

}  // namespace
}  // namespace zev
