#pragma once
// A run of one unit: its log on standard output as it grows (or, with
// --json, its events), the question before programming on a terminal, and
// an interruption's last words.
#include "cli/outputs/program_outputs.h"
#include "cli/plan/unit_rules.h"
#include "cli/units/unit_target.h"

namespace kqcli {

// Runs the unit; returns the process's exit status.
int RunSingle(const UnitTarget& target, const UnitRules& rules, ProgramOutputs& outputs);

}  // namespace kqcli
