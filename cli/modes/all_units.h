#pragma once
// --all: every unit of the plan at once, a unit job on a thread each. Each
// unit follows the rules of a single run, except that nobody is asked.
#include <vector>

#include "cli/outputs/program_outputs.h"
#include "cli/plan/plan.h"
#include "cli/serve/web_service.h"
#include "cli/units/unit_target.h"

namespace kqcli {

// Runs the units; standard output gets each unit's log lines marked with
// the unit (or, with --json, the events) and then the summary table, also
// after a stop request; standard error then names the units left incomplete
// with one command that finishes them all. A unit on a USB port that
// --usb-path does not name is skipped, said on standard error. Returns the exit status: 0 when every unit verified, else
// the worst of the units' statuses (Tally::ExitStatus). web: null without
// --http, else it shows the rack.
int RunAllUnits(const std::vector<UnitTarget>& targets, const PlanUnits& units, const UnitRules& rules,
                ProgramOutputs& outputs, serve::WebService* web);

}  // namespace kqcli
