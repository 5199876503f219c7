#pragma once
// Why a unit's run failed where standard error says more than the log's
// fixed lines (a port that would not open, no unit found, a flash left
// incomplete): the diagnosis of its end, kept in the end with its stable
// word and sentence, so that every record of the run holds the real cause.
#include "cli/job/unit_end.h"
#include "product/variant_choice.h"

namespace kqcli {

// What the end left, as the diagnosis reads it; lookedFor: the variant
// discovery looked for (or either).
diagnosis::RunLeft LeftOf(const UnitEnd& end, VariantChoice lookedFor);

// Sets the end's diagnosis, cause and sentence. With lookAtSystem the system
// is asked what it shows now (who holds a busy port, the udev rule, the
// bridges attached); an interruption does not wait on it.
void DiagnoseEnd(UnitEnd& end, VariantChoice lookedFor, bool lookAtSystem);

}  // namespace kqcli
