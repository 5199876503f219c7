#pragma once
// The machine-readable output: JSON Lines events (--json), the unit list
// (--list --json) and the audit lines (--log). Every object carries the
// schema's version. Device strings keep their exact bytes (see PutDeviceText).
// The schema with an example per object is in cli/README.md.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "cli/unit_list.h"
#include "engine/update_status.h"

namespace kqcli {

inline constexpr int kJsonVersion = 1;

// How a unit's run ended, for the finish event, the summary and the audit.
struct UnitRunEnd {
  UpdateOutcome outcome;
  int exitCode = 1;
  bool interrupted = false;
  double seconds = 0;
};

// The result word of a run: "verified" (exit 0), "failed" (1),
// "programming_needed" (2), "build_current" (3), "interrupted".
const char* ResultWord(const UnitRunEnd& end);

// Puts bytes a device reported under key. Where they are UTF-8 the string
// is exactly them; otherwise each byte outside UTF-8 becomes the character
// U+00XX, and key + "_hex" holds every byte in hex, so the exact bytes are
// always there. An empty text is null.
void PutDeviceText(nlohmann::json& object, const std::string& key, std::string_view bytes);

// One object per line: ASCII only (anything else as \uXXXX), ended by "\n".
std::string JsonLine(const nlohmann::json& object);

// The unit as --list --json and the unit_found event describe it.
nlohmann::json UnitObject(const UnitEntry& unit);
// The array of --list --json, followed by "\n".
std::string UnitListJson(const std::vector<UnitEntry>& units);

// Events; the step names are "check", "verify" and "program".
nlohmann::json UnitFoundEvent(const UnitEntry& unit);
nlohmann::json StepStartedEvent(const UnitEntry& unit, int step, const char* name);
nlohmann::json ProgressEvent(const UnitEntry& unit, const UpdateProgress& progress, double phaseSeconds);
// result: the outcome's state after the step, or "done" when the update
// went on at once (programming is followed by its verification).
nlohmann::json StepEndedEvent(const UnitEntry& unit, int step, const char* name,
                              const UpdateOutcome& outcome, bool goesOn);
nlohmann::json UnitFinishedEvent(const UnitEntry& unit, const UnitRunEnd& end);

// The audit line of one unit's run. time: UTC, ISO 8601.
nlohmann::json AuditObject(const UnitEntry& unit, const UnitRunEnd& end, const std::string& time,
                           const std::string& host);

// Percent of a phase, 0 to 100, rounded down (100 only when done).
int Percent(const UpdateProgress& progress);
// "erase", "program", "verify", "check", or "none".
const char* PhaseWord(UpdatePhase phase);

}  // namespace kqcli
