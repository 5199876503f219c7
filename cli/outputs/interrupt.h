#pragma once
// SIGINT (Ctrl-C), SIGTERM and SIGHUP (on Windows: Ctrl-C or Ctrl-Break, a
// logoff or shutdown, the console window closed) end the program at once
// with status 130, 143 or 129, also in the middle of a step that blocks
// inside one engine call for many seconds. The platform's stop watch calls
// the handler on a thread of its own; in order, it ends the open line (the
// prompt's on standard error, the log's on standard output), clears the
// exclusive mode of the ports this process holds, lets the run say what the
// interruption left behind, and leaves with _Exit. The system then closes the
// ports and releases their locks, so that the next run, by any user, opens
// them at once. Last words that cannot finish (an output nobody reads) do
// not hold the exit up for more than a few seconds.
#include <functional>
#include <mutex>

#include "cli/outputs/console_pane.h"
#include "platform/stop_requests.h"

namespace kqcli {

class InterruptGuard {
 public:
  // Watches for the three requests until destroyed; output is the pane
  // whose open line gets its line feed before the exit. Without one, every
  // line goes out whole: none is left open.
  InterruptGuard() : InterruptGuard(nullptr) {}
  explicit InterruptGuard(const ConsolePane& output) : InterruptGuard(&output) {}
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  // False when the watch could not be set up.
  bool Active() const { return watcher_.Active(); }

  // Called on the watch's thread before the exit while it is set, with the
  // status the process ends with: records and says what the interruption
  // left behind, and may set another status (a station ends with its
  // session's). Set it while units run; clearing it waits for a call that
  // is running.
  void SetLastWords(std::function<void(int& exitStatus)> lastWords);

 private:
  explicit InterruptGuard(const ConsolePane* output);
  void Leave(platform::StopRequest request);

  const ConsolePane* output_;
  std::mutex lastWordsMutex_;
  std::function<void(int& exitStatus)> lastWords_;
  platform::StopRequestWatcher watcher_;  // last: its thread sees everything above built
};

}  // namespace kqcli
