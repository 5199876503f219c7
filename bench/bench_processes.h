#pragma once
// The programs a benchmark starts: kq-unit-sim serving units, and a program
// of the build run to its end with its time and CPU.
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace bench {

// The folder this program lies in, where the build's other programs are.
std::string BinDir(const char* argv0);

// kq-unit-sim (or the program named) as a child process: the terminals'
// paths are its first lines; what it prints later is drained, so that it
// never blocks on us. Ended with SIGTERM.
class SimProcess {
 public:
  SimProcess() = default;
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  bool Start(const std::string& program, const std::vector<std::string>& flags, size_t units = 1);
  const std::string& Path(size_t n = 0) const { return paths_[n]; }
  const std::vector<std::string>& Paths() const { return paths_; }

 private:
  pid_t pid_ = -1;
  std::vector<std::string> paths_;
  std::thread drain_;
};

struct Measured {
  double seconds = 0;
  double cpuSeconds = 0;  // the program's own, user and system
  int status = -1;        // its exit status, -1 when it did not exit
};

// Runs argv[0] with its arguments to the end, its output thrown away.
Measured RunMeasured(const std::vector<std::string>& argv);

}  // namespace bench
