#pragma once
// The machine-readable output: JSON Lines events (--json), the unit list
// (--list --json) and the audit lines (--log). Every object carries the
// schema's version. Device strings keep their exact bytes (see PutDeviceText).
// The schema with an example per object is in cli/README.md.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "cli/job/unit_end.h"
#include "cli/units/unit_list.h"
#include "engine/update_status.h"

namespace kqcli {

// Version 2: the unit's end says where it failed and what it left behind,
// a run's events end with run_finished, audit lines carry the run id.
inline constexpr int kJsonVersion = 2;

class Tally;

// Puts bytes a device reported under key. Where they are UTF-8 the string
// is exactly them; otherwise each byte outside UTF-8 becomes the character
// U+00XX, and key + "_hex" holds every byte in hex, so the exact bytes are
// always there. An empty text is null.
void PutDeviceText(nlohmann::json& object, const std::string& key, std::string_view bytes);

// One object per line: ASCII only (anything else as \uXXXX), ended by "\n".
std::string JsonLine(const nlohmann::json& object);

// text, or null where it is empty (a field that was not known).
nlohmann::json TextOrNull(const std::string& text);

// The unit as --list --json and the unit_found event describe it.
nlohmann::json UnitObject(const UnitEntry& unit);
// The array of --list --json, followed by "\n".
std::string UnitListJson(const std::vector<UnitEntry>& units);

// Events; the step names are the phase words "check", "verify" and "program".
nlohmann::json UnitFoundEvent(const UnitEntry& unit);
nlohmann::json StepStartedEvent(const UnitEntry& unit, int step, const char* name);
nlohmann::json ProgressEvent(const UnitEntry& unit, const UpdateProgress& progress, double phaseSeconds);
// result: the outcome's state after the step, or "done" when the update
// went on at once (programming is followed by its verification).
nlohmann::json StepEndedEvent(const UnitEntry& unit, int step, const char* name,
                              const UpdateOutcome& outcome, bool goesOn);
nlohmann::json UnitFinishedEvent(const UnitEntry& unit, const UnitEnd& end);
// A station's: a unit's bridge outside the ports it takes (reason says
// why; nothing is sent to it), and a unit's bridge unplugged.
nlohmann::json UnitSkippedEvent(const UnitEntry& unit, const std::string& reason);
nlohmann::json UnitUnpluggedEvent(const UnitEntry& unit);
// The last event of a run: its exit status and its units by result.
nlohmann::json RunFinishedEvent(const std::string& runId, int exitCode, const Tally& tally);

// Who wrote an audit line, and when: time in UTC, ISO 8601.
struct AuditStamp {
  std::string time;
  std::string host;
  std::string runId;  // shared by the units of one run of the program
};
// The audit line of one unit's run.
nlohmann::json AuditObject(const UnitEntry& unit, const UnitEnd& end, const AuditStamp& stamp);

// Percent of a phase, 0 to 100, rounded down (100 only when done).
int Percent(const UpdateProgress& progress);

}  // namespace kqcli
