#pragma once
// kq-unit-sim as a child process serving simulated units, each on a
// pseudo-terminal of its own, until it is stopped or destroyed.
#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace e2e {

class SimProcess {
 public:
  SimProcess() = default;
  ~SimProcess() { Stop(); }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // Starts kq-unit-sim with the flags (with --units when units is more than
  // one) and waits for each unit's terminal path; false with a reason.
  bool Start(const std::vector<std::string>& flags, std::string& error, size_t units = 1);
  // Ends it with SIGTERM (its state and log files are whole afterwards);
  // false with a reason when it did not end in time or not with status 0.
  // Once stopped, further calls return true.
  bool Stop(std::string* error = nullptr);

  // The nth unit's terminal ("" when there is no such unit).
  const std::string& Path(size_t n = 0) const;
  size_t Units() const { return paths_.size(); }

 private:
  ChildProcess process_;
  std::vector<std::string> paths_;
  bool running_ = false;
};

}  // namespace e2e
