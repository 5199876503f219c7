#pragma once
// One kq-unit-sim process serving a blank unit of variant A (build 12) that
// keeps its flash in a state file and logs every exchange: the log says
// which faults it injected, and its time of change when the unit last took
// a frame. The reference runs and every case of the matrix use it.
#include <string>
#include <vector>

#include "testkit/sim_process.h"

namespace matrix {

// The flags of a blank unit of variant A on build 12 keeping its state.
std::vector<std::string> BlankUnitFlags(const std::string& statePath);

class LoggedUnit {
 public:
  bool Start(const std::vector<std::string>& flags, const std::string& logPath, std::string* error);
  // Ends it (its state file is whole afterwards); false when it did not end well.
  bool Stop() { return process_.Stop(); }
  const std::string& Path() const { return process_.Path(); }
  const std::string& Log() const { return log_; }
  kqtest::ChildProcess& Process() { return process_.Process(); }
  // Milliseconds from the unit's last frame to now; -1 without a log.
  long SinceLastFrameMs() const;
  // Whether its log notes an injected fault (or a unit that hung).
  bool FaultInjected() const;
  // The last lines of its log, for a failure report.
  std::string LogTail(size_t count) const;

 private:
  kqtest::SimProcess process_;
  std::string log_;
};

}  // namespace matrix
