// A rack updated at once: eight blank units, each on a kq-unit-sim terminal
// paced at 230400 bit/s (the units sleep through the line time, so that eight
// of them fit on few processors), programmed and verified by one
// kq-flash-cli --all; and one such unit alone, in the same run and at the
// same pacing. Prints both times, their ratio (target: at most 1.10) and the
// programmer's CPU time per unit. kq-unit-sim and kq-flash-cli are taken
// from beside this program.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_processes.h"

namespace {

constexpr double kTargetRatio = 1.10;

using bench::Measured;

// One kq-flash-cli --all --yes over the ports, its output thrown away.
Measured UpdateAll(const std::string& bin, const std::vector<std::string>& ports) {
  std::vector<std::string> args = {bin + "/kq-flash-cli", "--all", "--yes", "--quiet", "--variant", "ferro"};
  for (const std::string& port : ports) args.insert(args.end(), {"--port", port});
  return bench::RunMeasured(args);
}

bool Run(const std::string& bin, int units, Measured& measured) {
  bench::SimProcess sims;
  if (!sims.Start(bin + "/kq-unit-sim", {"--flash", "blank", "--build", "12", "--pace-sleep"},
                  static_cast<size_t>(units))) {
    std::fprintf(stderr, "bench_rack: kq-unit-sim did not start\n");
    return false;
  }
  measured = UpdateAll(bin, sims.Paths());
  if (measured.status != 0) {
    std::fprintf(stderr, "bench_rack: the update of %d unit(s) ended with status %d\n", units, measured.status);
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
  const std::string bin = bench::BinDir(argv[0]);
  Measured one, rack;
  std::printf("blank units paced at 230400 bit/s, sleeping through the line time; whole update (check,\n"
              "erase, program, verify) by kq-flash-cli --all --yes\n");
  std::fflush(stdout);
  if (!Run(bin, 1, one)) return 1;
  std::printf("  1 unit alone   %7.2f s   programmer CPU %6.2f s\n", one.seconds, one.cpuSeconds);
  std::fflush(stdout);
  if (!Run(bin, units, rack)) return 1;
  const double ratio = rack.seconds / one.seconds;
  std::printf("  %d units at once %6.2f s   programmer CPU %6.2f s, %.2f s per unit\n", units, rack.seconds,
              rack.cpuSeconds, rack.cpuSeconds / units);
  std::printf("  ratio %.3f (target <= %.2f: %s)\n", ratio, kTargetRatio, ratio <= kTargetRatio ? "met" : "MISSED");
  return 0;
}
