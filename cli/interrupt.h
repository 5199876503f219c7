#pragma once
// Ctrl-C ends the program at once with status 130, also in the middle of a
// step that blocks inside one engine call for many seconds. The platform's
// stop watch calls the handler on a thread of its own; it ends the open
// output line and leaves with _Exit(130). The system then closes the port
// and releases it, so that the next run can open it at once.
#include "cli/console_pane.h"
#include "platform/stop_requests.h"

namespace kqcli {

constexpr int kExitInterrupted = 130;

class InterruptGuard {
 public:
  // Watches for Ctrl-C until destroyed; output is the pane whose open line
  // gets its line feed before the exit.
  explicit InterruptGuard(const ConsolePane& output);
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  // False when the watch could not be set up.
  bool Active() const { return watcher_.Active(); }

 private:
  platform::StopRequestWatcher watcher_;
};

}  // namespace kqcli
