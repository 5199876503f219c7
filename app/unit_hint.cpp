/*
 * Chooses advice for the operator from the layer at which an update failed and the system error it
 * left. Specific errors are tested before the general one, and only a failure without an error
 * code reaches the question of whether a unit was found.
 */
#include "app/unit_hint.h"

#include <cerrno>
#include <cstring>
#include <iterator>

// The header's extern declaration gives this const array external linkage, so the include must
// stay.
const char* const kNoUnitLines[] = {
    "",
    "  > No unit was found. Check that the unit is switched on and that its",
    "  > USB cable is plugged in. If it is, this user may not be allowed to",
    "  > open it: install the udev rule 60-kq-flash.rules (see the README),",
    "  > then unplug the unit and plug it in again.",
};
// Taken from the array, since the header declares it without a size.
const int kNoUnitLineCount = static_cast<int>(std::size(kNoUnitLines));

std::vector<std::string> WhatToCheck(const UpdateOutcome& outcome, bool anyUnitFound) {
  if (outcome.result != UpdateResult::Failed || outcome.layer != FailedLayer::SerialOpen) return {};
  const int error = outcome.osError;
  if (error == EACCES || error == EPERM) {
    return {"",
            "  > The unit is there, but this user may not open its port " + outcome.device + ":",
            "  > install the udev rule 60-kq-flash.rules (see the README), then",
            "  > unplug the unit and plug it in again."};
  }
  if (error == EBUSY || error == EWOULDBLOCK) {
    return {"", "  > The unit's port " + outcome.device + " is in use by another program:",
            "  > close that program, then press Start again."};
  }
  // Other errors are shown in the system's own words.
  if (error != 0) {
    return {"", "  > The unit's port " + outcome.device + " could not be opened (" + std::strerror(error) + ").",
            "  > Unplug the unit, plug it in again and press Start."};
  }
  // A unit of the other variant answered: its selector is offered now.
  if (anyUnitFound) return {};
  // No error code and no unit found: the general advice applies.
  return std::vector<std::string>(std::begin(kNoUnitLines), std::end(kNoUnitLines));
}
