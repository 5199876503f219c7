#pragma once
// kq-flash-cli as a child process: run to its end within a limit (its
// output captured, or thrown away for a benchmark), or started for a run
// the caller drives (a station ended with a signal, answers typed on its
// terminal).
#include <string>
#include <vector>

#include "testkit/child_process.h"

namespace kqtest {

// Generous limits: a full update under sanitizers on two busy cores.
constexpr int kFullRunMs = 300000;
constexpr int kRunMs = 120000;

// The command line of kq-flash-cli with the arguments; program "" is the
// build's own.
std::vector<std::string> CliArgv(const std::vector<std::string>& args, const std::string& program = "");

struct CliOptions {
  SpawnOptions spawn;
  int limitMs = kRunMs;  // killed past it
  std::string program;   // "" for the build's own
};

struct CliRun {
  bool ended = false;  // by itself within the limit
  int exitCode = -1;   // -1 when it did not exit
  std::string out;
  std::string err;
  double seconds = 0;     // from its start to its end
  double cpuSeconds = 0;  // its own, user and system
  std::string error;      // why it could not be started or did not end
};

CliRun RunCli(const std::vector<std::string>& args, const CliOptions& options = {});

// A benchmark's run: the output thrown away, and a limit no slow machine
// reaches (a day).
inline CliOptions BenchmarkRun() {
  CliOptions options;
  options.spawn.output = SpawnOptions::Output::Discarded;
  options.limitMs = 24 * 3600 * 1000;
  return options;
}

// Starts kq-flash-cli into cli; false with a reason.
bool StartCli(ChildProcess& cli, const std::vector<std::string>& args, const SpawnOptions& spawn,
              std::string& error);

}  // namespace kqtest
