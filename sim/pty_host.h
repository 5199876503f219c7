#pragma once
// Serves one simulated unit on a pseudo-terminal from a thread of its own:
// the programmer opens the slave side (Path()), the thread serves the master.
#include <cstdint>
#include <memory>
#include <string>

#include "sim/sim_unit.h"

namespace kqsim {

class UnitModel;

class PtyHost {
 public:
  explicit PtyHost(const Options& options);
  ~PtyHost();  // stops the thread and closes the terminal
  PtyHost(const PtyHost&) = delete;
  PtyHost& operator=(const PtyHost&) = delete;

  // Opens the terminal and starts serving; false with a reason on failure.
  bool Start(std::string* error);
  void Stop();
  // The terminal the programmer opens, e.g. /dev/pts/7.
  const std::string& Path() const;

  // The model, for inspection by tests. Read it while the programmer is idle.
  UnitModel& Model();

  // True once the programmer had the terminal open and then closed it.
  bool PeerClosed() const;
  uint64_t FramesReceived() const;

  // True while the thread serves; false before Start, after Stop, after an
  // injected line close, and with Options::once after the programmer closed.
  bool Serving() const;
  // True once the unit closed the line itself (Faults::closeAfterFrame).
  bool LineClosed() const;
  // The last failure to write the state file; empty when there was none.
  std::string LastError() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kqsim
