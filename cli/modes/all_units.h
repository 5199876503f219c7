#pragma once
// --all: every unit of the plan at once, a unit job on a thread each. Each
// unit follows the rules of a single run, except that nobody is asked.
#include <vector>

#include "cli/outputs/program_outputs.h"
#include "cli/plan/unit_rules.h"
#include "cli/units/unit_target.h"

namespace kqcli {

// Runs the units; standard output gets each unit's log lines marked with
// the unit (or, with --json, the events) and then the summary table, also
// after a stop request; standard error then names the units left incomplete
// with one command that finishes them all. Returns the exit status: 0 when
// every unit verified, else the worst of the units' statuses
// (Tally::ExitStatus).
int RunAllUnits(const std::vector<UnitTarget>& targets, const UnitRules& rules, ProgramOutputs& outputs);

}  // namespace kqcli
