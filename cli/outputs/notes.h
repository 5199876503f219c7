#pragma once
// Lines for standard error that say in plain words what the log's fixed
// texts cannot: why a port would not open, why no unit was found, and what
// a failure or an interruption during erasing or programming left behind,
// with the command that finishes the update. The console's wording of the
// diagnosis (diagnosis/): each sentence behind the program's name. Each
// text ends in a line feed; "" when there is nothing to say.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/job/unit_end.h"
#include "engine/update_status.h"
#include "product/variant_choice.h"
#include "serial/bridge_census.h"

namespace kqcli {

// A failed update that found a port but could not open it: the device and
// the system's reason (for a busy port, who holds it when that can be seen).
std::string OpenFailureNote(const UpdateOutcome& outcome);

// A failed update that found nothing to open: the USB identifiers looked
// for, what else is attached, and what to check.
bool FoundNoUnit(const UpdateOutcome& outcome);
std::string NoUnitNote(const std::vector<int32_t>& lookedFor, const BridgeCensus& census);
// The same for the bridges attached now, of the variant (or of either).
std::string NoUnitText(VariantChoice variant);

// A run that failed or was interrupted while the flash was being erased or
// programmed: that the flash is incomplete, that the unit must stay powered,
// and the command that finishes the update.
std::string IncompleteFlashNote(const UnitEnd& end);

// What standard error adds at the end of a unit's run that was not
// interrupted: the wording of the end's diagnosis (job/unit_cause.h).
std::string EndNote(const UnitEnd& end);

}  // namespace kqcli
