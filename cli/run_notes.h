#pragma once
// Lines for standard error that say in plain words what the log's fixed
// texts cannot: why a port would not open, why no unit was found, and what
// an interruption left behind with the command that finishes the update.
// Each text ends in a line feed; "" when there is nothing to say.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"
#include "engine/update_status.h"
#include "serial/bridge_census.h"

namespace kqcli {

// A failed update that found a port but could not open it: the device and
// the system's reason (for a busy port, who holds it when that can be seen).
std::string OpenFailureNote(const UpdateOutcome& outcome);

// A failed update that found nothing to open: the USB identifiers looked
// for, what else is attached, and what to check.
bool FoundNoUnit(const UpdateOutcome& outcome);
std::string NoUnitNote(const std::vector<int32_t>& lookedFor, const BridgeCensus& census);

// An interruption: when it came while the flash was being erased or
// programmed, that the flash is incomplete and how to finish the update.
std::string InterruptionNote(const UpdateOutcome& outcome, const UpdateProgress& progress,
                             const Options& options);

// The command line that updates the unit the options name, at once.
std::string FinishCommand(const Options& options, int32_t unitType);

// A word as a POSIX shell reads it back unchanged.
std::string ShellWord(const std::string& word);

}  // namespace kqcli
