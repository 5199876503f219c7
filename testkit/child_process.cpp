/*
 * Runs a program with fork and execv and gathers its output by polling. Start leaves the read ends
 * in outFd_ and errFd_, Pump moves bytes from them into out_ and err_, and the waits are loops
 * around Pump with a steady-clock deadline. Reap alone records how the child ended, in exitCode_
 * or termSignal_, which Ended() reads; from then on pid_ must not be signalled, as the system may
 * reuse the number. Start has to come first: while pid_ is -1, WaitForEnd returns false and Signal
 * does nothing.
 */
#include "testkit/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "testkit/cpu_time.h"

namespace kqtest {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative time-out as "wait for ever". Rounds down, so 0.6 ms
// left already counts as past the deadline.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

ChildProcess::~ChildProcess() {
  // The blocking reap after SIGKILL leaves no zombie behind.
  if (pid_ > 0 && !Ended()) {
    ::kill(pid_, SIGKILL);
    Reap(true);
  }
  CloseFd(outFd_);
  CloseFd(errFd_);
  CloseFd(terminalFd_);
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const SpawnOptions& options,
                         std::string& error) {
  using Output = SpawnOptions::Output;
  // With a terminal the output choice is ignored: stdout gets its pipe either way.
  const bool captured = options.terminal || options.output == Output::Captured;
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  if (captured && ::pipe2(outPipe, O_CLOEXEC) != 0) {
    error = "pipe failed";
    return false;
  }
  std::string terminalPath;
  if (options.terminal) {
    terminalFd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminalFd_ < 0 || ::grantpt(terminalFd_) != 0 || ::unlockpt(terminalFd_) != 0) {
      error = "no pseudo-terminal";
      return false;
    }
    terminalPath = ::ptsname(terminalFd_);
  } else if (captured && ::pipe2(errPipe, O_CLOEXEC) != 0) {
    error = "pipe failed";
    return false;
  }
  // Built before the fork, since allocating in the child would not be async-signal-safe. The
  // pointers refer to the strings in argv, and execv needs the closing null.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  // Opened here, not in the child: under umockdev-wrapper open() takes a
  // lock of the preloaded library that another thread may hold at the fork,
  // and the child would wait for it for ever.
  const int nothing = options.terminal || options.output == Output::Inherited ? -1 : ::open("/dev/null", O_RDWR | O_CLOEXEC);
  // Taken before the fork, so Seconds() includes the fork and the exec.
  started_ = std::chrono::steady_clock::now();
  pid_ = ::fork();
  if (pid_ < 0) {
    if (nothing >= 0) ::close(nothing);
    error = "fork failed";
    return false;
  }
  if (pid_ == 0) {
    // Only async-signal-safe calls from here to exec, and no call the test
    // bed's library wraps: the system's own calls for paths.
    int in = 0, out = 1, err = 2;  // inherited
    // After setsid the child has no controlling terminal, so on Linux opening this one without
    // O_NOCTTY makes it the controlling one.
    if (options.terminal) {
      ::setsid();
      in = err = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, terminalPath.c_str(), O_RDWR));
      out = options.outputOnTerminal ? in : outPipe[1];
    } else if (options.output != Output::Inherited) {
      in = nothing;
      out = captured ? outPipe[1] : nothing;
      err = captured ? errPipe[1] : out;
    }
    // The copies made by dup2 lose close-on-exec, so 0, 1 and 2 survive execv while the O_CLOEXEC
    // originals close.
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    if (options.userId >= 0) {
      const gid_t group = static_cast<gid_t>(options.userId);
      // Groups go first: once setuid has given up root, the process may no longer change them.
      if (::setgroups(1, &group) != 0 || ::setgid(group) != 0 ||
          ::setuid(static_cast<uid_t>(options.userId)) != 0) {
        ::_exit(126);
      }
      // A checkout below a folder closed to others (root's home) cannot be
      // run as another user: say so rather than end with a bare 127.
      if (::syscall(SYS_faccessat, AT_FDCWD, args[0], X_OK) != 0) {
        static const char kClosed[] =
            "child_process: the switched-to user may not run the program: a folder above it is closed to others\n";
        [[maybe_unused]] const ssize_t said = ::write(2, kClosed, sizeof kClosed - 1);
        ::_exit(127);
      }
    }
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  if (nothing >= 0) ::close(nothing);
  // outFd_ and errFd_ stay -1 here, so Pump returns false at once and the waits rely on Reap.
  if (!captured) return true;
  ::close(outPipe[1]);
  // The parent gives up its write ends, because a pipe reports its end only when no write end is
  // open.
  outFd_ = outPipe[0];
  if (options.terminal) {
    // A duplicate, so that Pump can close errFd_ at the end while terminalFd_ stays open for Type,
    // and each is closed once.
    errFd_ = ::dup(terminalFd_);
  } else {
    ::close(errPipe[1]);
    errFd_ = errPipe[0];
  }
  return true;
}

// True means that a stream is still open, not that data came: a time-out or an interrupted poll
// returns true as well. One call reads at most 4096 bytes from each stream.
bool ChildProcess::Pump(int waitMs) {
  pollfd fds[2];
  int* owners[2];
  std::string* sinks[2];
  nfds_t count = 0;
  if (outFd_ >= 0) {
    // The three arrays share an index, as slots shift: once outFd_ is closed, errFd_ sits in slot
    // 0.
    fds[count] = {outFd_, POLLIN, 0};
    owners[count] = &outFd_;
    sinks[count++] = &out_;
  }
  if (errFd_ >= 0) {
    fds[count] = {errFd_, POLLIN, 0};
    owners[count] = &errFd_;
    sinks[count++] = &err_;
  }
  if (count == 0) return false;
  const int ready = ::poll(fds, count, waitMs);
  if (ready <= 0) return true;
  for (nfds_t i = 0; i < count; ++i) {
    // POLLHUP and POLLERR count too; the read below then returns what is left, or the end.
    if (fds[i].revents == 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
    if (n > 0) {
      sinks[i]->append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      CloseFd(*owners[i]);  // end of the pipe; EIO on a terminal whose child side closed
    }
  }
  return outFd_ >= 0 || errFd_ >= 0;
}

// done() is asked before the clock, so output already collected counts even with a time-out of 0.
bool ChildProcess::WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (done()) return true;
    if (RemainingMs(deadline) == 0) return false;
    // Slices of at most 100 ms let done() be asked again while the child is silent. With no stream
    // left there is nothing to wait for, and done() decides at once.
    if (!Pump(std::min(RemainingMs(deadline), 100))) return done();
  }
}

bool ChildProcess::FirstLine(std::string& line, int timeoutMs) {
  const bool ok = WaitUntil([this] { return out_.find('\n') != std::string::npos; }, timeoutMs);
  // The line stays in out_, so a second call returns the same one. On a time-out line is left as
  // it was.
  if (ok) line = out_.substr(0, out_.find('\n'));
  return ok;
}

bool ChildProcess::Reap(bool block) {
  int status = 0;
  rusage usage{};
  // With WNOHANG wait4 returns 0 while the child still runs, which leaves all fields untouched.
  const pid_t r = ::wait4(pid_, &status, block ? 0 : WNOHANG, &usage);
  if (r != pid_) return false;
  seconds_ = std::chrono::duration<double>(Clock::now() - started_).count();
  cpuSeconds_ = kqtest::CpuSeconds(usage);
  if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) termSignal_ = WTERMSIG(status);
  return true;
}

// False also after the kill, when Ended() already holds and TermSignal() normally gives SIGKILL.
bool ChildProcess::Wait(int timeoutMs) {
  if (WaitForEnd(timeoutMs)) return true;
  if (pid_ > 0 && !Ended()) {
    ::kill(pid_, SIGKILL);
    Reap(true);
  }
  return false;
}

bool ChildProcess::WaitForEnd(int timeoutMs) {
  if (pid_ <= 0) return false;
  if (Ended()) return true;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // A terminal's master side never reports an end while we hold it: watch
  // the child itself as well.
  for (;;) {
    // Kept short because a descendant holding the pipe can keep it open after the child has ended.
    const bool open = Pump(std::min(RemainingMs(deadline), 50));
    if (Reap(false)) {
      // What the child wrote last may still sit in the pipes.
      const auto drainEnd = Clock::now() + std::chrono::seconds(2);
      // Bounded for the same reason: the end of the output may not come although the child is
      // gone.
      while (Pump(50) && Clock::now() < drainEnd) {
      }
      return true;
    }
    // With both streams closed Pump no longer waits, so this sleep keeps the loop from spinning.
    if (!open) std::this_thread::sleep_for(std::chrono::milliseconds(std::min(RemainingMs(deadline), 5)));
    // Checked last, so even a time-out of 0 tries to reap once.
    if (RemainingMs(deadline) == 0) return false;
  }
}

void ChildProcess::Signal(int signal) {
  if (pid_ > 0 && !Ended()) ::kill(pid_, signal);
}

void ChildProcess::Type(const std::string& text) {
  if (terminalFd_ >= 0) (void)!::write(terminalFd_, text.data(), text.size());
}

std::string ProgramPath(const char* name) { return std::string(KQ_BIN_DIR) + "/" + name; }

}  // namespace kqtest
