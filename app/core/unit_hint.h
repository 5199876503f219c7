#pragma once
// What the operator should check or do when an update failed, in plain words
// for the log after the engine's own lines: the engine names only the failing
// layer. The window's wording of the diagnosis (diagnosis/).
#include <string>
#include <vector>

#include "diagnosis/diagnosis.h"
#include "engine/update_status.h"

// The system the window runs on: access to a unit's port is granted by a
// udev rule on Linux; Windows has no per-user right on a COM port.
enum class HintSystem { Linux, Windows };

// Said when no unit answered at all.
const std::vector<std::string>& NoUnitLines(HintSystem system);

// The lines to add after the engine's own, beginning with an empty one; none
// when there is nothing to add.
std::vector<std::string> WhatToCheck(const diagnosis::Diagnosis& d, HintSystem system);

// The same for the update that ended now, with what the system shows.
// anyUnitFound: a probe of this update found a unit of either variant.
// progress: where the update was when it stopped.
std::vector<std::string> WhatToCheck(const UpdateOutcome& outcome, const UpdateProgress& progress,
                                     bool anyUnitFound, HintSystem system);
