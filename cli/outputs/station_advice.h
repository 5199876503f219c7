#pragma once
// What the operator does about a unit whose run ended at a station: the
// words after the reason in the station's end line, and the same words on
// the station's page. Made safe for a terminal.
#include <string>

#include "cli/job/unit_end.h"

namespace kqcli {

// "" where there is nothing to do (verified, the build current, stopped
// before the flash was touched).
std::string StationAdvice(const UnitEnd& end);

}  // namespace kqcli
