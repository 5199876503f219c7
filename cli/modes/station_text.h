#pragma once
// The lines a station (--watch) shows the operator: that it watches, each
// unit found and each unit's end (its result and time, and for a unit that
// did not verify why and what to do), and the running tally. Whole lines,
// made safe for a terminal; mark is the unit's (modes/all_units.h).
#include <map>
#include <string>

#include "cli/job/unit_end.h"
#include "cli/units/unit_list.h"

namespace kqcli {

// variant: the one the station takes, or either.
std::string WatchingLine(VariantChoice variant);
std::string FoundLine(const std::string& mark, const UnitEntry& unit);
// A unit the station does not take (reason: SkipReason's).
std::string SkippedLine(const std::string& mark, const std::string& reason);
std::string EndLine(const std::string& mark, const UnitEnd& end);
// counts: by result word (Tally::Counts); running: units not ended.
std::string TallyLine(const std::map<std::string, int>& counts, int running);

}  // namespace kqcli
