#pragma once
// One run of the console program: choose the variant, store Start, drive the
// engine from stop to stop, and turn where it stopped into the exit status.
#include <memory>
#include <string>

#include "cli/options.h"

namespace kqcli {

constexpr int kExitOk = 0;        // verified, or stopped at a verification offer
constexpr int kExitError = 1;     // an error line, or this run's programming did not verify
constexpr int kExitNotTaken = 2;  // stopped at a programming offer
constexpr int kExitUsage = 64;

// Simulated units a run can work on instead of real ones. They serve
// pseudo-terminals, so the program's entry supplies the way to start them
// where the platform has those; the run keeps them until it ends.
class SimulatedUnits {
 public:
  virtual ~SimulatedUnits() = default;
};
// Starts the units and enters their ports as added ports; null with a reason
// in error when they cannot be started.
using SimulationStarter = std::unique_ptr<SimulatedUnits> (*)(std::string& error);

// Runs the update that options describe, writing the log to standard output.
// startSimulation serves --simulate; null where there are no simulated units.
int RunUpdate(const Options& options, SimulationStarter startSimulation);

}  // namespace kqcli
