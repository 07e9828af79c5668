// Runs a function in a child process whose standard input and output are a
// fresh pseudo-terminal (its controlling terminal, in the foreground), so that
// raw modes, Ctrl-C and the other terminal signals act as on a real terminal.
// The test keeps both ends open: it types on the master, reads what the child
// drew, and reads the terminal's modes from the slave even after the child
// has gone.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
// openpty() is declared where each system keeps it.
#if defined(__APPLE__) || defined(__NetBSD__) || defined(__OpenBSD__)
#include <util.h>
#elif defined(__FreeBSD__) || defined(__DragonFly__)
#include <libutil.h>
#else
#include <pty.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace zev::test {

class PtyProcess {
 public:
  // With `asJob`, the child is a small job-control shell instead: it runs
  // `child` in a process group of its own in the foreground, writes
  // "[stopped <pid>]" when that job stops, and exits with the job's status.
  PtyProcess(int columns, int rows, const std::function<int()>& child, bool asJob = false)
      : asJob_(asJob) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
    ::tcgetattr(slave_, &initialModes_);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      ::ioctl(slave_, TIOCSCTTY, 0);
      ::dup2(slave_, STDIN_FILENO);
      ::dup2(slave_, STDOUT_FILENO);
      ::close(master_);
      // A known terminal, whatever the tests were started from, and signals
      // as a shell with job control gives them: none ignored (nohup, a
      // background job without job control), none blocked.
      ::setenv("TERM", "xterm-256color", 1);
      defaultTheIgnoredSignals();
      ::unsetenv("NO_COLOR");
      ::unsetenv("TMUX");
      ::_exit(asJob ? runAsJob(child) : child());
    }
  }

  ~PtyProcess() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const termios& initialModes() const { return initialModes_; }
  termios modesNow() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    return t;
  }
  int slave() const { return slave_; }

  void type(std::string_view bytes) {
    [[maybe_unused]] const ssize_t n = ::write(master_, bytes.data(), bytes.size());
  }
  // To the program; with `asJob` to the job, the terminal's foreground
  // group, not to the job shell.
  void signal(int signo) {
    const pid_t job = asJob_ ? ::tcgetpgrp(master_) : -1;
    if (job > 0)
      ::kill(-job, signo);
    else
      ::kill(pid_, signo);
  }
  void resize(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(master_, TIOCSWINSZ, &size);
  }

  // Everything the child wrote so far.
  const std::string& output() {
    drain(0);
    return output_;
  }

  // Waits until the output holds `text` after position `from`.
  bool waitForOutput(std::string_view text, std::size_t from = 0,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (output_.find(text, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      drain(20);
    }
    return true;
  }

  // The signal that ended the child, 0 when it exited (also with 128 + n,
  // as the job shell does for its job); known once exitStatus() saw the end.
  int killedBy() const { return killedBy_; }

  // The child's exit status (128 + n when signal n ended it), nothing when it
  // did not end within the timeout. It is looked for every `step`.
  std::optional<int> exitStatus(std::chrono::milliseconds timeout = std::chrono::seconds(10),
                                std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        killedBy_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        break;
      }
      if (std::chrono::steady_clock::now() > end) return std::nullopt;
      drain(static_cast<int>(step.count()));
    }
    drain(0);
    return status_;
  }

 private:
  static void defaultTheIgnoredSignals() {
#ifdef NSIG
    constexpr int kLast = NSIG - 1;
#else
    constexpr int kLast = 31;
#endif
    int last = kLast;
#ifdef SIGRTMAX
    last = std::max(last, SIGRTMAX);
#endif
    for (int signo = 1; signo <= last; ++signo) {
      struct sigaction now {};
      if (::sigaction(signo, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 &&
          now.sa_handler == SIG_IGN)
        ::signal(signo, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
  }

  static int runAsJob(const std::function<int()>& child) {
    ::signal(SIGTTOU, SIG_IGN);
    const pid_t job = ::fork();
    if (job == 0) {
      ::setpgid(0, 0);
      ::tcsetpgrp(STDIN_FILENO, ::getpid());
      ::signal(SIGTTOU, SIG_DFL);
      ::_exit(child());
    }
    ::setpgid(job, job);
    ::tcsetpgrp(STDIN_FILENO, job);
    for (;;) {
      int status = 0;
      if (::waitpid(job, &status, WUNTRACED) != job) return 99;
      if (WIFSTOPPED(status)) {
        const std::string note = "[stopped " + std::to_string(job) + "]";
        [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, note.data(), note.size());
        continue;
      }
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }

  void drain(int timeoutMs) {
    pollfd fd{master_, POLLIN, 0};
    while (::poll(&fd, 1, timeoutMs) > 0 && (fd.revents & POLLIN) != 0) {
      char buffer[4096];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) return;
      output_.append(buffer, static_cast<std::size_t>(n));
      timeoutMs = 0;
    }
  }

  bool asJob_ = false;
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  termios initialModes_{};
  std::string output_;
  std::optional<int> status_;
  int killedBy_ = 0;
};

inline bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc);
}

}  // namespace zev::test
