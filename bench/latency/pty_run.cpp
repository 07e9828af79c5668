/*
 * Plays one script against one program on a pseudo-terminal and times how long the expected screen
 * takes to appear after each step. go spawns the program, waits for its first frame, then sends
 * the steps one by one through waitFor, which polls, writes the pending bytes and feeds the output
 * to the terminal model until it matches. The read time in done_, the send position in written_
 * and the end report in end_ are shared by these methods. Once spawn has been tried, go returns
 * through finish, which collects the end and closes the terminal.
 */
#include "bench/latency/pty_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>
#include <string_view>

namespace zev::latency {

namespace {

// Goes through a floating-point duration so that fractions survive: 0.25 stays a quarter of a
// second.
Clock::duration seconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

}  // namespace

RunResult PtyRun::go() {
  RunResult result;
  if (!spawn(result)) return finish(result);
  if (!waitFor(rec_.waits[0], started_ + seconds(options_.keyTimeoutS), result, "the first frame"))
    return finish(result);
  result.startUs = microsSince(started_, done_);
  if (options_.maps) result.maps = residentByMapping(pid_);
  const auto& steps = rec_.script->steps;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Late output of the step before is drained first, so that it is not charged to this one.
    quiet(options_.gapMs);
    const Step& step = steps[i];
    // Set before waitFor, which passes it on to the screen comparison.
    last_ = i + 1 == steps.size();
    const Clock::time_point sent = Clock::now();
    pending_ = step.bytes;
    const double timeout = step.kind == Kind::Paste ? options_.pasteTimeoutS : options_.keyTimeoutS;
    if (!rec_.changes[i + 1]) {
      // Nothing on the screen tells that the key was taken: it is sent and
      // left to the program, unmeasured.
      if (!waitFor(std::nullopt, sent + seconds(timeout), result, "the quiet after a key"))
        return finish(result);
      continue;
    }
    const std::string what = "the screen after step " + std::to_string(i + 1);
    if (!waitFor(rec_.waits[i + 1], sent + seconds(timeout), result, what.c_str()))
      return finish(result);
    // done_ is the moment of the last read that brought bytes, so the final screen comparison is
    // not part of the figure.
    const double us = microsSince(sent, done_);
    switch (step.kind) {
      case Kind::Answer: result.answerUs.push_back(us); break;
      case Kind::Typed: result.typedUs.push_back(us); break;
      case Kind::Enter: result.enterUs.push_back(us); break;
      case Kind::Paste: result.pasteUs = us; break;
      case Kind::Other: break;
    }
  }
  result.ok = true;
  return finish(result);
}


bool PtyRun::spawn(RunResult& result) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    result.error = "no pseudo-terminal";
    return false;
  }
  const char* slaveName = ::ptsname(master_);
  if (slaveName == nullptr) {
    result.error = "no pseudo-terminal name";
    return false;
  }
  // Copied because ptsname returns a static buffer that a later call may overwrite.
  const std::string slave = slaveName;
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Held open here so that the terminal outlives the program's exit until
  // every byte has been read.
  slave_ = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) {
    result.error = "cannot open " + slave;
    return false;
  }
  // The size is set before the program is spawned, so that it finds the right one when it first
  // asks.
  const winsize size{static_cast<unsigned short>(kRows), static_cast<unsigned short>(kColumns), 0, 0};
  ::ioctl(slave_, TIOCSWINSZ, &size);

  work_ = folder_ + "/run";
  std::error_code ignored;
  std::filesystem::remove_all(work_, ignored);
  std::filesystem::create_directory(work_);
  const std::string& path = !variant_.peer.empty() ? variant_.peer
                            : rec_.script->program == Program::Batch ? variant_.batch
                                                                     : variant_.config;
  std::vector<std::string> args{path};
  if (!variant_.peer.empty()) args.push_back(variant_.floor ? rec_.floorFile : rec_.peerFile);
  const std::vector<std::string> env{"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                     "PATH=/usr/bin:/bin", "HOME=" + work_};
  if (!spawner_.spawn(slave, work_, args, env, pid_, started_)) {
    result.error = "the spawner failed";
    return false;
  }
  return true;
}

// Reads until the master has no more to give, which relies on its O_NONBLOCK; a blocking read
// would hang here. The time is taken before the bytes are fed, so parsing the last block is not
// counted.
void PtyRun::readSome(Clock::time_point& at) {
  for (;;) {
    const ssize_t n = ::read(master_, buffer_.data(), buffer_.size());
    if (n > 0) {
      at = Clock::now();
      terminal_.feed(std::string_view(buffer_.data(), static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

// The terminal may take only part of a long paste. written_ keeps the position, and pollOnce calls
// again when there is room.
void PtyRun::writeSome() {
  while (written_ < pending_.size()) {
    const ssize_t n = ::write(master_, pending_.data() + written_, pending_.size() - written_);
    if (n > 0) {
      written_ += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

// The end report is taken from the spawner once; later calls answer from ended_.
bool PtyRun::takeEnd() {
  if (ended_) return true;
  if (!spawner_.ended(end_)) return false;
  ended_ = true;
  return true;
}

// Without a screen to wait for, success means that all bytes are sent and no output came for
// gapMs.
bool PtyRun::waitFor(const std::optional<Expected>& screen, Clock::time_point deadline,
                     RunResult& result, const char* what) {
  const auto fail = [&](std::string error) {
    result.error = std::move(error);
    if (screen) result.error += ": " + difference(terminal_, *screen);
    return false;
  };
  written_ = 0;
  writeSome();
  for (;;) {
    const bool allSent = written_ >= pending_.size();
    // Compared before ended_ is looked at, so a program that shows its last screen and exits at
    // once still passes.
    if (allSent && screen && shows(terminal_, *screen, !last_)) {
      pending_.clear();
      return true;
    }
    if (ended_) return fail(std::string("the program ended before ") + what);
    const auto now = Clock::now();
    if (now >= deadline) return fail(std::string(what) + " did not come in the time allowed");
    // The cast cuts off fractions, and the added 1 keeps poll from spinning with a wait of 0: 2.7
    // ms left gives 3, 0.4 ms gives 1.
    int wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
    if (!screen && allSent) wait = std::min(wait, options_.gapMs);
    const Polled polled = pollOnce(wait, allSent);
    if (polled == Polled::Quiet && !screen && allSent) {
      pending_.clear();
      return true;
    }
    if (polled == Polled::SpawnerGone) {
      result.error = "the spawner is gone";
      return false;
    }
  }
}

PtyRun::Polled PtyRun::pollOnce(int waitMs, bool allSent) {
  // POLLOUT is asked for only while bytes remain. A writable master would otherwise end each poll
  // at once, and Quiet would not be seen.
  pollfd p[2] = {{master_, static_cast<short>(POLLIN | (allSent ? 0 : POLLOUT)), 0},
                 {spawner_.socket(), POLLIN, 0}};
  const int ready = ::poll(p, 2, waitMs);
  if (ready < 0) return Polled::Something;  // interrupted: once more
  if (ready == 0) return Polled::Quiet;
  if (p[0].revents & POLLOUT) writeSome();
  if (p[0].revents & POLLIN) readSome(done_);
  if (p[1].revents & (POLLIN | POLLHUP)) {
    // Ended: what it wrote last is all in the terminal already.
    if (!takeEnd()) return Polled::SpawnerGone;
    readSome(done_);
  }
  return Polled::Something;
}

// Returns once no output has come for ms milliseconds. The read times go to a local, so done_
// keeps the time of the last measured step.
void PtyRun::quiet(int ms) {
  Clock::time_point at;
  for (;;) {
    pollfd p{master_, POLLIN, 0};
    const int ready = ::poll(&p, 1, ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    readSome(at);
  }
}

// Keeps reading while it waits, since a program blocked on a full terminal could not exit. The 100
// ms slices let the deadline be checked again.
void PtyRun::awaitEnd(RunResult& result) {
  const auto deadline = Clock::now() + seconds(options_.keyTimeoutS);
  while (!ended_ && Clock::now() < deadline) {
    pollfd p[2] = {{master_, POLLIN, 0}, {spawner_.socket(), POLLIN, 0}};
    if (::poll(p, 2, 100) <= 0) continue;
    if (p[0].revents & POLLIN) readSome(done_);
    if (p[1].revents & (POLLIN | POLLHUP)) takeEnd();
  }
  if (ended_) return;
  ::kill(pid_, SIGKILL);
  // The report is collected after the kill too, as finish takes the CPU time and memory from it.
  takeEnd();
  // An earlier failure keeps its own message.
  if (result.ok) {
    result.ok = false;
    result.error = "the program did not end";
  }
}

RunResult& PtyRun::finish(RunResult& result) {
  if (pid_ > 0 && !ended_) awaitEnd(result);
  // Only a normal exit with status 0 counts as success. A signal is reported as 128 plus its
  // number, so signal 11 reads as 139.
  if (result.ok && !(WIFEXITED(end_.status) && WEXITSTATUS(end_.status) == 0)) {
    result.ok = false;
    result.error = "the program ended with status " +
                   std::to_string(WIFEXITED(end_.status) ? WEXITSTATUS(end_.status)
                                                         : 128 + WTERMSIG(end_.status));
  }
  result.cpuUs = end_.cpuUs;
  result.maxRssKiB = end_.maxRssKiB;
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
  std::error_code ignored;
  if (!work_.empty()) std::filesystem::remove_all(work_, ignored);
  return result;
}

}  // namespace zev::latency
