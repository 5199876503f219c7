#pragma once
// kq-flash-cli run end to end against kq-unit-sim processes: a unit on a
// pseudo-terminal, the program with its arguments, and what it left.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/sim_process.h"

namespace clie2e {

using e2e::ChildProcess;
using e2e::SpawnOptions;

// Generous limits: a full update under sanitizers on two busy cores.
constexpr int kFullRunMs = 300000;
constexpr int kRunMs = 120000;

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
  e2e::SimProcess process_;
};

inline std::vector<std::string> CliArgv(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {e2e::ProgramPath("kq-flash-cli")};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

struct Result {
  int exitCode = -1;
  std::string out;
  std::string err;
};

inline Result RunCli(const std::vector<std::string>& args, int timeoutMs = kRunMs,
                     const SpawnOptions& options = SpawnOptions{}) {
  ChildProcess cli;
  std::string error;
  Result result;
  if (!cli.Start(CliArgv(args), options, error)) {
    ADD_FAILURE() << error;
    return result;
  }
  EXPECT_TRUE(cli.Wait(timeoutMs)) << "kq-flash-cli did not end in time; output so far:\n" << cli.Out() << cli.Err();
  result.exitCode = cli.ExitCode();
  result.out = cli.Out();
  result.err = cli.Err();
  return result;
}

inline std::vector<std::string> OnPort(const Sim& sim, std::vector<std::string> more) {
  std::vector<std::string> args = {"--variant", "ferro", "--port", sim.Path()};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

}  // namespace clie2e
