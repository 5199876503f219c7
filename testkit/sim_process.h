#pragma once
// kq-unit-sim as a child process serving simulated units, each on a
// pseudo-terminal of its own, until it is stopped or destroyed. Its flags
// are its own command line (kq-unit-sim --help): the variant, the flash,
// pacing (--pace, --pace-sleep), reply latency, every injected fault.
#include <cstddef>
#include <string>
#include <vector>

#include "testkit/child_process.h"

namespace kqtest {

// The command line of kq-unit-sim with the flags, --units N first when
// units is more than one; program "" is the build's own.
std::vector<std::string> SimArgv(const std::vector<std::string>& flags, size_t units = 1,
                                 const std::string& program = "");

class SimProcess {
 public:
  SimProcess() = default;
  ~SimProcess() { Stop(); }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // Another kq-unit-sim than the build's (a benchmark's --sim); before Start.
  void SetProgram(const std::string& path) { program_ = path; }

  // Starts kq-unit-sim with the flags and waits for each unit's terminal
  // path; false with a reason (what it said on standard error included).
  bool Start(const std::vector<std::string>& flags, std::string& error, size_t units = 1);
  // Ends it with SIGTERM (its state and log files are whole afterwards);
  // false with a reason when it did not end in time or not with status 0.
  // Once stopped, further calls return true.
  bool Stop(std::string* error = nullptr);

  // The nth unit's terminal ("" when there is no such unit).
  const std::string& Path(size_t n = 0) const;
  const std::vector<std::string>& Paths() const { return paths_; }
  size_t Units() const { return paths_.size(); }

  // The process itself: what it printed after the paths, its errors, a
  // signal or a wait of the caller's own.
  ChildProcess& Process() { return process_; }

 private:
  ChildProcess process_;
  std::string program_;
  std::vector<std::string> paths_;
  bool running_ = false;
};

}  // namespace kqtest
