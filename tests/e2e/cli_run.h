#pragma once
// kq-flash-cli run end to end against kq-unit-sim processes (testkit/): a
// unit on a pseudo-terminal, the program with its arguments, and what it
// left; a launch that fails fails the test.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/cli_process.h"
#include "testkit/sim_process.h"

namespace clie2e {

using kqtest::ChildProcess;
using kqtest::CliArgv;
using kqtest::kFullRunMs;
using kqtest::kRunMs;
using kqtest::SpawnOptions;
using Result = kqtest::CliRun;

// One kq-unit-sim process serving one unit (or several) until the test ends.
class Sim {
 public:
  explicit Sim(const std::vector<std::string>& flags, size_t units = 1) {
    std::string error;
    if (!process_.Start(flags, error, units)) ADD_FAILURE() << error;
  }
  ~Sim() { Stop(); }
  const std::string& Path(size_t n = 0) const { return process_.Path(n); }
  // Ends the simulated unit; its state file is complete afterwards.
  void Stop() {
    std::string error;
    EXPECT_TRUE(process_.Stop(&error)) << error;
  }

 private:
  kqtest::SimProcess process_;
};

inline Result RunCli(const std::vector<std::string>& args, int timeoutMs = kRunMs,
                     const SpawnOptions& options = SpawnOptions{}) {
  const Result result = kqtest::RunCli(args, kqtest::CliOptions{options, timeoutMs, ""});
  EXPECT_TRUE(result.ended) << result.error << "; output so far:\n" << result.out << result.err;
  return result;
}

inline std::vector<std::string> OnPort(const Sim& sim, std::vector<std::string> more) {
  std::vector<std::string> args = {"--variant", "ferro", "--port", sim.Path()};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

}  // namespace clie2e
