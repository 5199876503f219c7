#include "cli/outputs/station_advice.h"

#include "cli/units/unit_target.h"
#include "platform/terminal_text.h"

namespace kqcli {
namespace {

// A unit that failed at a station that goes on.
std::string AfterFailure(const UnitEnd& end) {
  if (end.removed) return kStationFinish;
  if (end.flashIncomplete) return std::string("keep it powered, unplug it and ") + kStationFinish;
  if (end.outcome.cause == FailureCause::Line) {
    return std::string("check its cable, then unplug it and ") + kStationFinish;
  }
  return std::string("unplug it and ") + kStationFinish;
}

}  // namespace

std::string StationAdvice(const UnitEnd& end) {
  if (end.interrupted) {
    if (!end.flashIncomplete) return "";
    // The command keeps its shell quoting: it is run as shown.
    return end.finishCommand.empty() ? "the flash is incomplete"
                                     : "the flash is incomplete: finish it with " +
                                           platform::TerminalLine(end.finishCommand);
  }
  switch (end.status) {
    case kExitVerified:
    case kExitBuildCurrent:
      return "";
    case kExitNotTaken:
      return "the station programs only with --yes";
    default:
      return AfterFailure(end);
  }
}

}  // namespace kqcli
