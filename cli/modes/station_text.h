#pragma once
// The lines a station (--watch) shows the operator: that it watches, each
// unit found and each unit's end (its result and time, and for a unit that
// did not verify why and what to do), the running tally and the closing one. Whole lines,
// made safe for a terminal; mark is the unit's (modes/all_units.h).
#include <map>
#include <string>

#include "cli/job/unit_end.h"
#include "cli/modes/station_tally.h"
#include "cli/units/unit_list.h"

namespace kqcli {

// variant: the one the station takes, or either.
std::string WatchingLine(VariantChoice variant);
std::string FoundLine(const std::string& mark, const UnitEntry& unit);
// A unit the station does not take (reason: SkipReason's).
std::string SkippedLine(const std::string& mark, const std::string& reason);
std::string EndLine(const std::string& mark, const UnitEnd& end);
// The tally by unit and by run: "3 units: 3 verified (1 after a retry or
// re-plug), 0 failed; 4 runs: 1 failed".
std::string TallyText(const StationCounts& counts);
// After each end; running: the units not ended.
std::string TallyLine(const StationCounts& counts, int running);
// When the station ends.
std::string ClosingLine(const StationCounts& counts);

}  // namespace kqcli
