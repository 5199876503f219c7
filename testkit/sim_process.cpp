#include "testkit/sim_process.h"

#include <signal.h>

#include <algorithm>
#include <sstream>

namespace kqtest {
namespace {

// A simulated unit prints its terminal's path at once; a sanitizer build
// on a busy machine may still take a while to start and to end.
constexpr int kStartMs = 30000;

}  // namespace

std::vector<std::string> SimArgv(const std::vector<std::string>& flags, size_t units,
                                 const std::string& program) {
  std::vector<std::string> argv = {program.empty() ? ProgramPath("kq-unit-sim") : program};
  if (units > 1) argv.insert(argv.end(), {"--units", std::to_string(units)});
  argv.insert(argv.end(), flags.begin(), flags.end());
  return argv;
}

bool SimProcess::Start(const std::vector<std::string>& flags, std::string& error, size_t units) {
  const auto lines = [this] {
    return static_cast<size_t>(std::count(process_.Out().begin(), process_.Out().end(), '\n'));
  };
  std::string why;
  running_ = process_.Start(SimArgv(flags, units, program_), SpawnOptions{}, why);
  if (!running_ || !process_.WaitUntil([&] { return lines() >= units; }, kStartMs)) {
    error = "kq-unit-sim did not start: " + why + process_.Err();
    return false;
  }
  std::istringstream out(process_.Out());
  for (std::string path; paths_.size() < units && std::getline(out, path);) paths_.push_back(path);
  return true;
}

bool SimProcess::Stop(std::string* error) {
  if (!running_) return true;
  running_ = false;
  process_.Signal(SIGTERM);
  const bool ended = process_.Wait(kStartMs);
  if (ended && process_.ExitCode() == 0) return true;
  if (error != nullptr) {
    *error = std::string("kq-unit-sim ") + (ended ? "ended with " + std::to_string(process_.ExitCode()) : "did not end") +
             ": " + process_.Err();
  }
  return false;
}

const std::string& SimProcess::Path(size_t n) const {
  static const std::string kNone;
  return n < paths_.size() ? paths_[n] : kNone;
}

}  // namespace kqtest
