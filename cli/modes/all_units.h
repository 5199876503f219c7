#pragma once
// --all: every unit of the plan at once, a unit job on a thread each. Each
// unit follows the rules of a single run, except that nobody is asked.
#include <functional>
#include <memory>
#include <vector>

#include "cli/job/rack.h"
#include "cli/outputs/program_outputs.h"
#include "cli/job/offers.h"
#include "cli/units/unit_target.h"

namespace kqcli {

// Runs the units; standard output gets each unit's log lines marked with
// the unit (or, with --json, the events) and then the summary table.
// Returns the exit status: 0 when every unit verified, else the worst of
// the units' statuses (Tally::ExitStatus).
int RunRack(const std::vector<UnitTarget>& targets, const UnitRules& rules, RunOutputs& outputs);

// A unit's mark on the lines of several: its label, escaped and bounded.
std::string Mark(const UnitEntry& unit);

// Starts a unit's job on the rack with the run's outputs: its log lines
// marked with mark (with --json kept in the pane's model), the run's
// listeners and then `last`, its line on the progress display. unplugged:
// as UnitJob::Outputs has it.
void StartUnitJob(Rack& rack, RunOutputs& outputs, const UnitTarget& target, const UnitRules& rules,
                  const std::string& mark, std::function<bool()> unplugged = {},
                  std::unique_ptr<UnitListener> last = nullptr);

}  // namespace kqcli
