#pragma once
// Ctrl-C ends the program at once with status 130, also in the middle of a
// step that blocks inside one engine call for many seconds. The signal
// handler only writes a byte into a pipe; a watcher thread reads it, ends the
// open output line and leaves with _exit(130). The kernel then closes the
// port and releases its lock, so that the next run can open it at once.
#include <thread>

#include "cli/console_pane.h"

namespace kqcli {

constexpr int kExitInterrupted = 130;

class InterruptGuard {
 public:
  // Watches for SIGINT until destroyed; output is the pane whose open line
  // gets its line feed before the exit.
  explicit InterruptGuard(const ConsolePane& output);
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  // False when the pipe or the handler could not be set up.
  bool Active() const { return active_; }

 private:
  void Watch();

  const ConsolePane& output_;
  int pipe_[2] = {-1, -1};
  bool active_ = false;
  std::thread watcher_;
};

}  // namespace kqcli
