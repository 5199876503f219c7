// The fault matrix: the real programs with a fault injected in every phase
// of an update, on three axes (axes.h): the simulated unit's own faults, the
// network to ser2net, and a station's bridge unplugged.
//
//   fault_matrix                  a selection of each axis: every fault and every phase at least once
//   fault_matrix --full           every fault at every phase (and frame) it can hit
//   fault_matrix --axis NAME      one axis (unit, network, station); may be given again
//   fault_matrix --only TEXT      the cases whose name holds TEXT
//
// The station axis needs a mocked USB device tree: out of umockdev-wrapper,
// this program runs itself under it for that axis.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "axes.h"
#include "tests/support/mock_bridge.h"
#include "testkit/child_process.h"
#include "testkit/temp_dir.h"

namespace {

const char* const kAxes[] = {"unit", "network", "station"};

struct Options {
  bool full = false;
  std::string only;
  std::set<std::string> axes;
  std::string tally;  // a child's: where its counts go
};

bool Parse(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const bool value = i + 1 < argc;
    if (std::strcmp(argv[i], "--full") == 0) {
      options->full = true;
    } else if (std::strcmp(argv[i], "--only") == 0 && value) {
      options->only = argv[++i];
    } else if (std::strcmp(argv[i], "--axis") == 0 && value) {
      const std::string axis = argv[++i];
      if (axis != kAxes[0] && axis != kAxes[1] && axis != kAxes[2]) return false;
      options->axes.insert(axis);
    } else if (std::strcmp(argv[i], "--tally") == 0 && value) {
      options->tally = argv[++i];
    } else {
      return false;
    }
  }
  if (options->axes.empty()) options->axes = {kAxes[0], kAxes[1], kAxes[2]};
  return true;
}

// The station axis in a child under umockdev-wrapper; its counts added to run's.
void StationAxisUnderWrapper(const Options& options, matrix::MatrixRun& run, int* cases, int* failed) {
  char self[PATH_MAX] = {};
  if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
    run.Broken("station faults: this program's path is unknown");
    return;
  }
  kqtest::TempDir dir;
  std::vector<std::string> argv = {KQ_UMOCKDEV_WRAPPER, self, "--axis", "station", "--tally", dir.File("tally")};
  if (options.full) argv.push_back("--full");
  if (!options.only.empty()) argv.insert(argv.end(), {"--only", options.only});
  kqtest::SpawnOptions spawn;
  spawn.output = kqtest::SpawnOptions::Output::Inherited;
  kqtest::ChildProcess child;
  std::string error;
  std::fflush(stdout);
  if (!child.Start(argv, spawn, error) || !child.Wait(24 * 3600 * 1000)) {
    run.Broken("station faults: " + (error.empty() ? std::string("the run under umockdev-wrapper did not end") : error));
    return;
  }
  std::ifstream tally(dir.File("tally"));
  if (!(tally >> *cases >> *failed)) run.Broken("station faults: the run under umockdev-wrapper left no counts");
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  Options options;
  if (!Parse(argc, argv, &options)) {
    std::fprintf(stderr, "usage: %s [--full] [--axis unit|network|station]... [--only TEXT]\n", argv[0]);
    return 64;
  }
  const auto start = std::chrono::steady_clock::now();
  matrix::MatrixRun run(options.only);
  int childCases = 0;
  int childFailed = 0;
  if (options.axes.count("unit") != 0) matrix::RunUnitAxis(options.full, run);
  if (options.axes.count("network") != 0) matrix::RunNetworkAxis(options.full, run);
  if (options.axes.count("station") != 0) {
    if (kqtest::UnderWrapper()) {
      matrix::RunStationAxis(options.full, run);
    } else {
      StationAxisUnderWrapper(options, run, &childCases, &childFailed);
    }
  }
  const int cases = run.Cases() + childCases;
  const int failed = run.Failed() + childFailed;
  if (!options.tally.empty()) {
    // A child's counts go to its parent, which says them.
    std::ofstream(options.tally) << run.Cases() << " " << run.Failed() << "\n";
    return 0;
  }
  std::printf("%d cases, %d failed, %ld s\n", cases, failed, matrix::MillisSince(start) / 1000);
  return failed == 0 && cases > 0 ? 0 : 1;
}
