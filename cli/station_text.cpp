/*
 * Builds the station's lines as strings from unit entries, end reports and result counts; it
 * prints nothing and keeps no state. EndLine picks its tail by how the unit ended and takes the
 * advice from WhatToDo. Device paths and finish commands go through TerminalText first.
 */
#include "cli/station_text.h"

#include "cli/json_events.h"
#include "cli/tally.h"
#include "cli/unit_target.h"
#include "platform/terminal_text.h"
#include "product/variant_choice.h"

namespace kqcli {
namespace {

constexpr size_t kPathColumns = 80;

// What the operator does about a unit that failed at a station that goes on.
std::string WhatToDo(const UnitRunEnd& end) {
  // The order matters: a unit already removed needs no unplugging, and an incomplete flash must
  // keep its power, which outranks a cable check.
  if (end.removed) return kStationFinish;
  if (end.flashIncomplete) return std::string("keep it powered, unplug it and ") + kStationFinish;
  if (end.outcome.cause == FailureCause::Line) {
    return std::string("check its cable, then unplug it and ") + kStationFinish;
  }
  return std::string("unplug it and ") + kStationFinish;
}

// Turns a result word into text: "build_current" becomes "build current".
std::string Words(std::string word) {
  for (char& c : word) c = c == '_' ? ' ' : c;
  return word;
}

}  // namespace

std::string WatchingLine(int variant) {
  std::string units;
  for (const UnitVariant* entry : UnitVariantsLookedFor(VariantChoice::OfType(variant))) {
    units += (units.empty() ? "" : " and ") + std::string(entry->name);
  }
  return "station: updating every " + units +
         " unit attached now or plugged in later, each once while it stays plugged; Ctrl-C ends the "
         "station\n";
}

std::string FoundLine(const std::string& mark, const UnitEntry& unit) {
  return mark + "found: " + unit.variant->name + " on " +
         platform::TerminalText(unit.bridge.devicePath, kPathColumns) + "\n";
}

std::string EndLine(const std::string& mark, const UnitRunEnd& end) {
  std::string line = mark + Words(ResultWord(end)) + " in " + TimeText(end.seconds);
  const std::string reason = ReasonText(end);
  // Interruption is tested before the exit codes, so such a line gives no reason, only the finish
  // command where the flash is incomplete.
  if (end.interrupted) {
    if (end.flashIncomplete) {
      line += "; the flash is incomplete: finish it with " + platform::TerminalText(end.finishCommand);
    }
  } else if (end.exitCode == kExitNotTaken) {
    line += ": " + reason + "; the station programs only with --yes";
  } else if (end.exitCode == kExitBuildCurrent) {
    line += ": " + reason;
  } else if (end.exitCode != kExitVerified) {
    line += ": " + reason + "; " + WhatToDo(end);
  }
  return line + "\n";
}

// A word missing from counts is taken as 0. With verified 3, build_current 1 and 2 running the
// line reads "station: 3 verified, 0 failed, 1 build current, 2 running".
std::string TallyLine(const std::map<std::string, int>& counts, int running) {
  const auto count = [&counts](const char* word) {
    const auto found = counts.find(word);
    return found == counts.end() ? 0 : found->second;
  };
  std::string line = "station: " + std::to_string(count("verified")) + " verified, " +
                     std::to_string(count("failed")) + " failed";
  // These results show only when they have occurred; verified and failed are shown even at 0.
  for (const char* word : {"programming_needed", "build_current", "interrupted"}) {
    if (count(word) > 0) line += ", " + std::to_string(count(word)) + " " + Words(word);
  }
  return line + ", " + std::to_string(running) + " running\n";
}

}  // namespace kqcli
