// A rack updated at once: eight blank units, each on a kq-unit-sim terminal
// paced at 230400 bit/s (the units sleep through the line time, so that eight
// of them fit on few processors), programmed and verified by one
// kq-flash-cli --all; and one such unit alone, in the same run and at the
// same pacing. Prints both times, their ratio (target: at most 1.10) and the
// programmer's CPU time per unit. kq-unit-sim and kq-flash-cli are those
// of this program's build.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testkit/cli_process.h"
#include "testkit/sim_process.h"

namespace {

constexpr double kTargetRatio = 1.10;

using Measured = kqtest::CliRun;

// One kq-flash-cli --all --yes over the ports, its output thrown away.
Measured UpdateAll(const std::vector<std::string>& ports) {
  std::vector<std::string> args = {"--all", "--yes", "--quiet", "--variant", "ferro"};
  for (const std::string& port : ports) args.insert(args.end(), {"--port", port});
  return kqtest::RunCli(args, kqtest::BenchmarkRun());
}

bool Run(int units, Measured& measured) {
  kqtest::SimProcess sims;
  std::string error;
  if (!sims.Start({"--flash", "blank", "--build", "12", "--pace-sleep"}, error, static_cast<size_t>(units))) {
    std::fprintf(stderr, "bench_rack: %s\n", error.c_str());
    return false;
  }
  measured = UpdateAll(sims.Paths());
  if (measured.exitCode != 0) {
    std::fprintf(stderr, "bench_rack: the update of %d unit(s) ended with status %d %s\n", units,
                 measured.exitCode, measured.error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int units = 8;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--units") == 0 && i + 1 < argc) {
      units = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: bench_rack [--units N]   (N from 2 to 32, default 8)\n");
      return 64;
    }
  }
  if (units < 2 || units > 32) return 64;
  Measured one, rack;
  std::printf("blank units paced at 230400 bit/s, sleeping through the line time; whole update (check,\n"
              "erase, program, verify) by kq-flash-cli --all --yes\n");
  std::fflush(stdout);
  if (!Run(1, one)) return 1;
  std::printf("  1 unit alone   %7.2f s   programmer CPU %6.2f s\n", one.seconds, one.cpuSeconds);
  std::fflush(stdout);
  if (!Run(units, rack)) return 1;
  const double ratio = rack.seconds / one.seconds;
  std::printf("  %d units at once %6.2f s   programmer CPU %6.2f s, %.2f s per unit\n", units, rack.seconds,
              rack.cpuSeconds, rack.cpuSeconds / units);
  std::printf("  ratio %.3f (target <= %.2f: %s)\n", ratio, kTargetRatio, ratio <= kTargetRatio ? "met" : "MISSED");
  return 0;
}
