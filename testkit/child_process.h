#pragma once
// A real program run as a child process for tests and benchmarks: its
// standard output and error are captured through pipes (or its standard
// input and error put on a pseudo-terminal, or its output thrown away or
// left to ours), and every wait has a time-out so that a hanging program
// fails instead of stalling the caller.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kqtest {

struct SpawnOptions {
  // Where standard output and error go when there is no terminal.
  enum class Output { Captured, Discarded, Inherited };
  Output output = Output::Captured;
  // Standard input and standard error on a new pseudo-terminal, so that the
  // program sees an interactive terminal; stdout stays a pipe.
  bool terminal = false;
  // With terminal: standard output on it too (then Err() holds everything).
  bool outputOnTerminal = false;
  // When not negative, the child runs under this user and group id (the
  // caller must be allowed to switch to them).
  int userId = -1;
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // kills and reaps a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv[0] (a path) with the arguments; false with a reason in error.
  bool Start(const std::vector<std::string>& argv, const SpawnOptions& options, std::string& error);

  // Collects output until done() holds or timeoutMs pass, or the output
  // ends; true when it held.
  bool WaitUntil(const std::function<bool()>& done, int timeoutMs);
  // Waits for stdout to hold a whole first line; returns it without "\n".
  bool FirstLine(std::string& line, int timeoutMs);

  // Collects output until the child ends, then reaps it; false when it has
  // not ended within timeoutMs (it goes on running).
  bool WaitForEnd(int timeoutMs);
  // The same, but a child that has not ended in time is killed.
  bool Wait(int timeoutMs);

  // Sends the signal to a child not yet reaped.
  void Signal(int signal);
  // Writes to the terminal (the child's standard input), as typed.
  void Type(const std::string& text);

  pid_t Pid() const { return pid_; }
  bool Ended() const { return exitCode_ >= 0 || termSignal_ != 0; }
  const std::string& Out() const { return out_; }
  const std::string& Err() const { return err_; }
  // Exit status, or -1 when the child did not exit normally.
  int ExitCode() const { return exitCode_; }
  int TermSignal() const { return termSignal_; }
  // From the start to the moment its end was seen, and the CPU time
  // (user and system) the child used; both 0 until it has ended.
  double Seconds() const { return seconds_; }
  double CpuSeconds() const { return cpuSeconds_; }

 private:
  // Reads what is ready within waitMs into out_ / err_; false once both ended.
  bool Pump(int waitMs);
  bool Reap(bool block);

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;  // the pipe of stderr, or the terminal's master side
  int terminalFd_ = -1;
  std::string out_;
  std::string err_;
  int exitCode_ = -1;
  int termSignal_ = 0;
  std::chrono::steady_clock::time_point started_{};
  double seconds_ = 0;
  double cpuSeconds_ = 0;
};

// A program of the build (kq-flash-cli, kq-unit-sim), by its path.
std::string ProgramPath(const char* name);

}  // namespace kqtest
