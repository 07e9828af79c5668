// What each signal does to a run on a terminal, asked of the system itself:
// every signal it has, what its default action is there, and whether the
// program ends with the right status, the terminal restored, or runs on.
// Each system checks its own list this way, real-time signals included.
#include "platform/unix/signals.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "kit/kit.hpp"
#include "platform/terminal.hpp"
#include "platform/unix/terminal_device.hpp"
#include "tests/terminal/one_question.hpp"
#include "tests/terminal/pty_process.hpp"

namespace zev {
namespace {

using test::askOneQuestion;
using test::PtyProcess;
using test::sameModes;

// No core files and no sanitizer's report on the screen from the child.
void quietChild() {
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  const int devNull = ::open("/dev/null", O_WRONLY);
  ::dup2(devNull, STDERR_FILENO);
}

void setDisposition(int signo, void (*disposition)(int)) {
  struct sigaction action {};
  action.sa_handler = disposition;
  sigemptyset(&action.sa_mask);
  ::sigaction(signo, &action, nullptr);
}

// `signo` at the system's default, also where a sanitizer put a handler.
void atDefault(int signo) {
  setDisposition(signo, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signo);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

void ignore(int signo) { setDisposition(signo, SIG_IGN); }

// Every signal this system lets a program catch: 1 to NSIG - 1 and the
// real-time range. The numbers the C library keeps for itself (glibc's
// two below SIGRTMIN) are refused by sigaction() and are not ours to test;
// SIGKILL and SIGSTOP cannot be caught.
std::vector<int> systemSignals() {
#ifdef NSIG
  constexpr int kLast = NSIG - 1;
#else
  constexpr int kLast = 31;
#endif
  std::vector<int> all;
  const auto add = [&](int signo) {
    struct sigaction now {};
    if (signo == SIGKILL || signo == SIGSTOP || ::sigaction(signo, nullptr, &now) != 0) return;
    for (const int known : all)
      if (known == signo) return;
    all.push_back(signo);
  };
  for (int signo = 1; signo <= kLast; ++signo) add(signo);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) add(signo);
#endif
  return all;
}

enum class DefaultAction { Ends, Stops, NothingHappens };

// What the system does with the signal by default, seen in a child that
// raises it. A stop signal in an orphaned process group is dropped, so
// Stops may show as NothingHappens: for the program that is all the same.
std::optional<DefaultAction> defaultActionOf(int signo) {
  const pid_t child = ::fork();
  if (child == 0) {
    quietChild();
    atDefault(signo);
    ::raise(signo);
    ::_exit(0);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, WUNTRACED) != child) return std::nullopt;
  if (WIFSTOPPED(status)) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return DefaultAction::Stops;
  }
  if (WIFSIGNALED(status) && WTERMSIG(status) == signo) return DefaultAction::Ends;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return DefaultAction::NothingHappens;
  return std::nullopt;
}

// The signals that stand for a fault of the process itself: the system
// raises them for a bad instruction or address, abort() for a failed check.
bool isFault(int signo) {
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
    if (signo == fault) return true;
#ifdef SIGEMT
  if (signo == SIGEMT) return true;
#endif
  return false;
}

std::string nameOf(int signo) {
  const char* description = ::strsignal(signo);
  return "signal " + std::to_string(signo) + " (" + (description ? description : "?") + ")";
}

enum class Outcome {
  Ends,     // exits with 128 + n, the orderly way
  Breaks,   // Ctrl-Break: "^C", 255
  Crashes,  // the terminal restored on the spot, then ended by the signal
  RunsOn,   // the question still waits and takes its answer
};

Outcome expectedOutcome(int signo, DefaultAction byDefault) {
  if (signo == SIGINT) return Outcome::Breaks;
  // A dead output and a file-size limit show as failed writes instead.
  if (signo == SIGPIPE || signo == SIGXFSZ) return Outcome::RunsOn;
  if (isFault(signo)) return Outcome::Crashes;
  return byDefault == DefaultAction::Ends ? Outcome::Ends : Outcome::RunsOn;
}

TEST(EndingSignals, EverySignalOfThisSystemEndsTheRunAsItsDefaultActionSays) {
  const std::vector<int> signals = systemSignals();
  ASSERT_GE(signals.size(), 20U) << "POSIX alone names more";
  for (const int signo : signals) {
    SCOPED_TRACE(nameOf(signo));
    const std::optional<DefaultAction> byDefault = defaultActionOf(signo);
    ASSERT_TRUE(byDefault.has_value()) << "the system's default action could not be seen";
    const Outcome expected = expectedOutcome(signo, *byDefault);

    PtyProcess pty(80, 25, [signo] {
      quietChild();
      atDefault(signo);  // a fault too, where a sanitizer has a handler
      return askOneQuestion();
    });
    ASSERT_TRUE(pty.started());
    ASSERT_TRUE(pty.waitForOutput("Question ? ")) << pty.output();
    const std::size_t asked = pty.output().size();
    pty.signal(signo);
    // The signal is pending before the key arrives: an ending is seen first.
    if (expected == Outcome::RunsOn) pty.type("y");
    const auto status = pty.exitStatus();
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_TRUE(sameModes(pty.modesNow(), pty.initialModes()));
    const std::string after = pty.output().substr(asked);
    switch (expected) {
      case Outcome::Ends: {
        EXPECT_EQ(*status, 128 + signo);
        EXPECT_EQ(pty.killedBy(), 0) << "killed, not ended";
        const std::string reset = TerminalWriter::kRelease;
        ASSERT_GE(after.size(), reset.size()) << after;
        EXPECT_EQ(after.substr(after.size() - reset.size()), reset) << after;
        break;
      }
      case Outcome::Breaks:
        EXPECT_EQ(*status, 255);
        EXPECT_NE(after.find("^C"), std::string::npos) << after;
        break;
      case Outcome::Crashes:
        EXPECT_EQ(pty.killedBy(), signo);
        EXPECT_NE(after.find(TerminalWriter::kEmergencyReset), std::string::npos) << after;
        break;
      case Outcome::RunsOn:
        EXPECT_EQ(*status, 0);
        EXPECT_NE(after.find("answer Y"), std::string::npos) << after;
        break;
    }
  }
}

TEST(EndingSignals, TheFirstOfTwoEndingsDecidesTheStatus) {
  struct Case {
    int first;
    int second;
  };
  // Both orders of a pair: neither the lower number nor the later one wins.
  std::vector<Case> cases = {{SIGTERM, SIGHUP}, {SIGHUP, SIGTERM}, {SIGUSR2, SIGQUIT}};
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  cases.push_back({SIGRTMAX, SIGRTMIN});
  cases.push_back({SIGRTMIN, SIGTERM});
#endif
  for (const Case& c : cases) {
    // The first taken before the second comes, or both waiting at once.
    for (const bool takenBetween : {true, false}) {
      SCOPED_TRACE(nameOf(c.first) + " then " + nameOf(c.second) +
                   (takenBetween ? ", taken between" : ", both waiting"));
      int keys[2];
      ASSERT_EQ(::pipe(keys), 0);
      const int output = ::open("/dev/null", O_WRONLY);
      // Both at their default for the watch, whatever the test runner was
      // started with; as they were afterwards.
      struct sigaction before[2] {};
      ::sigaction(c.first, nullptr, &before[0]);
      ::sigaction(c.second, nullptr, &before[1]);
      atDefault(c.first);
      atDefault(c.second);
      {
        SignalWatch signals;
        TerminalDevice device(keys[0], output, signals, TerminalCaps::plainAnsi(),
                              cp437::GlyphSet::utf8());
        device.takeTerminal();
        const Key first = Key::terminate(128 + c.first);
        ::raise(c.first);  // delivered before raise() returns
        if (takenBetween) {
          EXPECT_EQ(device.pendingEnding(), first);
        }
        ::raise(c.second);
        EXPECT_EQ(device.pendingEnding(), first);
        EXPECT_EQ(device.readKey(), first);
      }
      ::sigaction(c.first, &before[0], nullptr);
      ::sigaction(c.second, &before[1], nullptr);
      for (const int fd : {keys[0], keys[1], output}) ::close(fd);
    }
  }
}

// SIGINT is Ctrl-Break, an ending too: when it and an ending signal wait
// together at one look, whichever came first is the ending, at a key read,
// at a check between two steps, and for the status the run ends with. The
// one that came second changes nothing.
TEST(EndingSignals, ACtrlBreakAndAnEndingSignalWaitingTogetherEndAsTheFirstDid) {
  struct Case {
    int first;
    int second;
  };
  const Case cases[] = {{SIGINT, SIGTERM}, {SIGTERM, SIGINT}, {SIGINT, SIGHUP}, {SIGQUIT, SIGINT}};
  enum class Look { Read, Check, Run };
  for (const Case& c : cases) {
    const int ending = c.first == SIGINT ? c.second : c.first;
    const Key firstKey = c.first == SIGINT ? Key::ctrlBreak() : Key::terminate(128 + c.first);
    for (const Look look : {Look::Read, Look::Check, Look::Run}) {
      SCOPED_TRACE(nameOf(c.first) + " then " + nameOf(c.second) +
                   (look == Look::Read ? ", a key read" : look == Look::Check ? ", a check" : ", the run"));
      int keys[2];
      ASSERT_EQ(::pipe(keys), 0);
      const int output = ::open("/dev/null", O_WRONLY);
      struct sigaction before {};
      ::sigaction(ending, nullptr, &before);
      atDefault(ending);
      {
        SignalWatch signals;
        TerminalDevice device(keys[0], output, signals, TerminalCaps::plainAnsi(),
                              cp437::GlyphSet::utf8());
        device.takeTerminal();
        const auto raiseBoth = [&] {
          ::raise(c.first);  // delivered before raise() returns
          ::raise(c.second);
        };
        if (look == Look::Run) {
          kit::Kit kit(device, {kit::FrameColours::KeepBackground, kit::PauseKey::Taken});
          const int status = kit::runDialogue(kit, [&] {
            kit.write("Question ? ");
            raiseBoth();
            kit.write("never shown");
          });
          EXPECT_EQ(status, c.first == SIGINT ? 255 : 128 + c.first);
        } else {
          raiseBoth();
          EXPECT_EQ(look == Look::Read ? device.readKey() : device.pendingEnding(), firstKey);
          // The ending signal stays, as every ending from outside does.
          EXPECT_EQ(device.readKey(), Key::terminate(128 + ending));
        }
      }
      ::sigaction(ending, &before, nullptr);
      for (const int fd : {keys[0], keys[1], output}) ::close(fd);
    }
  }
}

TEST(EndingSignals, ASecondEndingOnceTheTerminalIsGivenBackChangesNothing) {
  struct First {
    const char* name;
    const char* typed;  // at the question
    int signo;          // or sent then
    int status;
  };
  const First firsts[] = {
      {"Ctrl-C", "\x03", 0, 255},
      {"SIGTERM", nullptr, SIGTERM, 143},
      {"the answer", "y", 0, 0},
  };
  // Ctrl-C again, an ending, Ctrl-Z: each would end or stop the process by
  // its default action now that the watch is gone.
  std::vector<int> seconds = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGTSTP};
#ifdef SIGRTMIN
  seconds.push_back(SIGRTMIN);
#endif
  for (const First& first : firsts) {
    for (const int second : seconds) {
      SCOPED_TRACE(std::string(first.name) + ", then " + nameOf(second));
      // As a job of its own, so that SIGTSTP would really stop it.
      PtyProcess pty(
          80, 25,
          [second] {
            quietChild();
            const int status = askOneQuestion();
            // Between the end of the run and the exit: the terminal given
            // back, ISIG on, the handlers gone. The signal comes now.
            ::raise(second);
            return status;
          },
          true);
      ASSERT_TRUE(pty.started());
      ASSERT_TRUE(pty.waitForOutput("Question ? ")) << pty.output();
      if (first.typed != nullptr) pty.type(first.typed);
      if (first.signo != 0) pty.signal(first.signo);
      const auto status = pty.exitStatus();
      ASSERT_TRUE(status.has_value()) << "still running: " << pty.output();
      EXPECT_EQ(*status, first.status);
      EXPECT_EQ(pty.output().find("[stopped"), std::string::npos);
      EXPECT_TRUE(sameModes(pty.modesNow(), pty.initialModes()));
    }
  }
}

void sendAndAnswer(PtyProcess& pty, int signo) {
  pty.signal(signo);
  pty.type("y");
}

TEST(EndingSignals, ASignalIgnoredAtStartStaysIgnoredUnlessTheDialogueNeedsIt) {
  struct Case {
    const char* name;
    int ignored;  // when the program starts, as under nohup or `&` without job control
    bool asJob;   // in a process group of its own, so that Ctrl-Z could stop it
    void (*atTheQuestion)(PtyProcess&);
    int status;
    const char* shown;
  };
  const Case cases[] = {
      // What the parent wanted kept away stays away.
      {"SIGHUP", SIGHUP, false, [](PtyProcess& pty) { sendAndAnswer(pty, SIGHUP); }, 0,
       "answer Y"},
      {"SIGTERM", SIGTERM, false, [](PtyProcess& pty) { sendAndAnswer(pty, SIGTERM); }, 0,
       "answer Y"},
      {"SIGQUIT", SIGQUIT, false, [](PtyProcess& pty) { sendAndAnswer(pty, SIGQUIT); }, 0,
       "answer Y"},
      {"SIGUSR1", SIGUSR1, false, [](PtyProcess& pty) { sendAndAnswer(pty, SIGUSR1); }, 0,
       "answer Y"},
#ifdef SIGRTMIN
      {"SIGRTMIN", SIGRTMIN, false, [](PtyProcess& pty) { sendAndAnswer(pty, SIGRTMIN); }, 0,
       "answer Y"},
#endif
      // Ctrl-Z does not stop a program whose parent may not be able to
      // continue it.
      {"Ctrl-Z", SIGTSTP, true, [](PtyProcess& pty) { pty.type("\x1ay"); }, 0, "answer Y"},
      // Ctrl-C is the dialogue's Ctrl-Break, typed or sent.
      {"Ctrl-C", SIGINT, false, [](PtyProcess& pty) { pty.type("\x03"); }, 255, "^C"},
      {"SIGINT", SIGINT, false, [](PtyProcess& pty) { pty.signal(SIGINT); }, 255, "^C"},
      // The screen follows a resize and a resume.
      {"SIGWINCH", SIGWINCH, false,
       [](PtyProcess& pty) {
         const std::size_t before = pty.output().size();
         pty.resize(80, 24);
         EXPECT_TRUE(pty.waitForOutput("Question ? ", before)) << "no redraw";
         pty.type("y");
       },
       0, "answer Y"},
      {"SIGCONT", SIGCONT, false,
       [](PtyProcess& pty) {
         const std::size_t before = pty.output().size();
         pty.signal(SIGSTOP);
         pty.signal(SIGCONT);
         EXPECT_TRUE(pty.waitForOutput("Question ? ", before)) << "no redraw";
         pty.type("y");
       },
       0, "answer Y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyProcess pty(
        80, 25,
        [&] {
          quietChild();
          ignore(c.ignored);
          return askOneQuestion();
        },
        c.asJob);
    ASSERT_TRUE(pty.started());
    ASSERT_TRUE(pty.waitForOutput("Question ? ")) << pty.output();
    const std::size_t asked = pty.output().size();
    c.atTheQuestion(pty);
    const auto status = pty.exitStatus();
    ASSERT_TRUE(status.has_value()) << "still running: " << pty.output();
    EXPECT_EQ(*status, c.status);
    EXPECT_NE(pty.output().find(c.shown, asked), std::string::npos) << pty.output().substr(asked);
    EXPECT_EQ(pty.output().find("[stopped"), std::string::npos);
    EXPECT_TRUE(sameModes(pty.modesNow(), pty.initialModes()));
  }
}

void markerBefore(int) {}
void markerMeanwhile(int) {}

struct sigaction actionOf(int signo) {
  struct sigaction now {};
  ::sigaction(signo, nullptr, &now);
  return now;
}

void (*handlerOf(int signo))(int) { return actionOf(signo).sa_handler; }

TEST(SignalWatchLifetime, WhatWasThereComesBackAndAHandlerSetMeanwhileStays) {
  struct Case {
    const char* name;
    int signo;
    void (*before)(int);        // the disposition when the watch comes
    bool oursWhileWatched;      // the watch's handler is in place meanwhile
    void (*meanwhile)(int);     // set by someone else while watched, or nullptr
    void (*after)(int);         // the disposition once the watch has gone
  };
  const Case cases[] = {
      {"an ending at its default", SIGTERM, SIG_DFL, true, nullptr, SIG_DFL},
      {"an ending with a handler of its own", SIGUSR1, markerBefore, true, nullptr, markerBefore},
      {"an ending ignored, as under nohup", SIGHUP, SIG_IGN, false, nullptr, SIG_IGN},
      {"Ctrl-C, ignored when it came", SIGINT, SIG_IGN, true, nullptr, SIG_IGN},
      {"a handler put in while watched", SIGUSR2, SIG_DFL, true, markerMeanwhile, markerMeanwhile},
      {"a resize", SIGWINCH, SIG_DFL, true, nullptr, SIG_DFL},
  };
  std::vector<struct sigaction> found;
  for (const Case& c : cases) found.push_back(actionOf(c.signo));
  sigset_t maskBefore;
  ::sigprocmask(SIG_SETMASK, nullptr, &maskBefore);
  for (const Case& c : cases) setDisposition(c.signo, c.before);
  {
    SignalWatch watch;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const auto now = handlerOf(c.signo);
      if (c.oursWhileWatched)
        EXPECT_NE(now, c.before);
      else
        EXPECT_EQ(now, c.before);
      if (c.meanwhile != nullptr) setDisposition(c.signo, c.meanwhile);
    }
  }
  sigset_t maskAfter;
  ::sigprocmask(SIG_SETMASK, nullptr, &maskAfter);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(handlerOf(cases[i].signo), cases[i].after);
    EXPECT_EQ(sigismember(&maskAfter, cases[i].signo), sigismember(&maskBefore, cases[i].signo))
        << "the signal is held after the watch has gone";
    ::sigaction(cases[i].signo, &found[i], nullptr);
  }
}

TEST(EndingSignals, AFaultEndsTheProcessAndRestoresTheTerminalEvenWhenItsSignalWasIgnored) {
  for (const int signo : {SIGSEGV, SIGABRT, SIGTRAP}) {
    SCOPED_TRACE(nameOf(signo));
    PtyProcess pty(80, 25, [signo] {
      quietChild();
      ignore(signo);
      return runOnTerminal("probe", [signo](ConsoleDevice& device) {
        Screen screen;
        screen.write("about to crash");
        device.present(screen);
        ::raise(signo);
        screen.write(" and on");
        device.present(screen);
        return 0;
      });
    });
    const auto status = pty.exitStatus();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(pty.killedBy(), signo);
    EXPECT_TRUE(sameModes(pty.modesNow(), pty.initialModes()));
    const std::string& out = pty.output();
    const std::size_t drawn = out.find("about to crash");
    ASSERT_NE(drawn, std::string::npos) << out;
    EXPECT_NE(out.find(TerminalWriter::kEmergencyReset, drawn), std::string::npos) << out;
    EXPECT_EQ(out.find("and on"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace zev
