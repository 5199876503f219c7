#pragma once
// What the operator should check when an update could not reach the unit, in
// plain words for the log: the engine's own line names only the failing layer.
#include <string>
#include <vector>

#include "engine/update_status.h"

// Said when no unit answered at all.
extern const char* const kNoUnitLines[];
extern const int kNoUnitLineCount;

// The lines to add after the engine's own, beginning with an empty one; none
// when the update did not fail at finding or opening the unit's port.
// anyUnitFound: a probe of this update found a unit of either variant.
std::vector<std::string> WhatToCheck(const UpdateOutcome& outcome, bool anyUnitFound);
