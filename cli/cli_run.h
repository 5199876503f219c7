#pragma once
// One run of the console program: the units it may see, the variant, the
// unit's run (unit_run.h) with the process's standard streams and stop
// requests around it, and what standard error should add to the log.
#include <memory>
#include <string>

#include "cli/exit_status.h"
#include "cli/options.h"

namespace kqcli {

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

// Runs the update that options describe, writing the log to standard output;
// returns the exit status. startSimulation serves --simulate; null where
// there are no simulated units.
int RunUpdate(const Options& options, SimulationStarter startSimulation);

}  // namespace kqcli
