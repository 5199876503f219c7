#pragma once
// The unit a job runs, and how a command line names that unit again (the
// command that finishes an update left incomplete).
#include <string>
#include <vector>

#include "cli/plan/unit_rules.h"
#include "cli/units/unit_list.h"

namespace kqcli {

struct UnitTarget {
  // The unit, when it is known before the run: discovery then sees its port
  // alone. Without one (no variant), discovery looks for `variant` (either:
  // both are probed) and the unit is the one of `attached` that it takes.
  UnitEntry unit;
  VariantChoice variant;
  std::vector<UnitEntry> attached;
  bool namedPort = false;  // its port was named on the command line
  bool simulated = false;  // one of the built-in simulated units
  bool station = false;    // plugged into a station, which runs it again when plugged in again
  // The number of this run's first attempt: a station goes on counting a
  // unit's runs when it is plugged in again, so no two runs of one unit in
  // one run of the program share a number (and a record's key).
  int firstAttempt = 1;
};

// What finishes an update left incomplete on a station's unit.
inline constexpr char kStationFinish[] = "plug it in again: the station updates it";

// The command line that updates target.unit at once: by its serial number
// where that names it alone, else by its variant and port, with the options
// of the rules that a finishing command repeats. The exact bytes, quoted for
// a POSIX shell; empty without a unit, and for a station's simulated unit.
std::string FinishCommand(const UnitTarget& target, const UnitRules& rules);

// The commands that update these units of one run at once: one (--all)
// for those named by serial number, one for each variant's units named by
// port, so that mostly one command finishes them all; a single unit's is
// its FinishCommand.
std::vector<std::string> FinishCommands(const std::vector<UnitTarget>& targets, const UnitRules& rules);

// A word as a POSIX shell reads it back unchanged.
std::string ShellWord(const std::string& word);

}  // namespace kqcli
