#pragma once
// A run of the console program: the outputs made once, the plan's units set
// up, then the units listed, or run alone, all at once or as a station, each
// through a unit job (job/unit_job.h).
#include "cli/job/exit_status.h"
#include "cli/plan/plan.h"
#include "cli/units/unit_source.h"

namespace kqcli {

// Runs the plan, writing the log (or JSON) to standard output; returns the
// exit status. startSimulation serves --simulate; null where there are no
// simulated units.
int RunPlan(const Plan& plan, SimulationStarter startSimulation);

}  // namespace kqcli
