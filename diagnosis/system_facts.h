#pragma once
// What the system shows about a failure, looked at right after the run:
// who holds a busy port, whether the udev rule is installed and covers a
// port this user may not open, which bridges are attached when none was
// found. Only what the run's failure calls for is looked at.
#include "diagnosis/diagnosis.h"

namespace diagnosis {

SystemFacts LookAtSystem(const RunLeft& left);

// Diagnose with what the system shows now.
Diagnosis DiagnoseNow(const RunLeft& left);

}  // namespace diagnosis
