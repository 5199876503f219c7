#pragma once
// The lines a station (--watch) shows the operator: that it watches, each
// unit found and each unit's end (its result and time, and for a unit that
// did not verify why and what to do), and the running tally. Whole lines,
// made safe for a terminal; mark is the unit's (rack_run.h).
#include <map>
#include <string>

#include "cli/unit_list.h"
#include "cli/unit_listener.h"

namespace kqcli {

// variant: the one the station takes (0: either).
std::string WatchingLine(int variant);
std::string FoundLine(const std::string& mark, const UnitEntry& unit);
std::string EndLine(const std::string& mark, const UnitRunEnd& end);
// counts: by result word (Tally::Counts); running: units not ended.
std::string TallyLine(const std::map<std::string, int>& counts, int running);

}  // namespace kqcli
