#pragma once
// --report and --history: the records read, counted and printed in the
// form asked for; nothing is sent to any unit.
#include "cli/plan/plan.h"

namespace kqcli {

// 0 when the records were read (also none), 1 when they could not be.
int RunReport(const PlanReport& plan);

}  // namespace kqcli
