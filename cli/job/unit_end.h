#pragma once
// How one run of a unit ended: the one value that everything after the run
// reads (the audit line, the JSON events, the summary, the station's lines,
// the notes on standard error), and beside it the words for it, each written
// once: the result word, the phase words and the reason in a few words.
#include <string>

#include "cli/job/exit_status.h"
#include "cli/units/unit_list.h"
#include "diagnosis/diagnosis.h"
#include "engine/update_status.h"

namespace kqcli {

struct UnitEnd {
  UpdateOutcome outcome;  // as the engine left it
  // The phase the run was in when it ended; for a failure or an
  // interruption, the one it failed in or was stopped in.
  UpdatePhase phase = UpdatePhase::None;
  int status = kExitError;  // the unit's exit status; an interruption's is the process's
  bool interrupted = false;
  double seconds = 0;
  // With a failure: the log's error line, or the reason the run gave (a
  // refusal, tag words that could not be read, its own programming that did
  // not verify, a unit removed).
  std::string error;
  // It failed or was stopped while the flash was being erased or
  // programmed: the flash is incomplete, and this command finishes it.
  bool flashIncomplete = false;
  std::string finishCommand;
  // Where the unit came to a station: what the operator does instead
  // ("plug it in again: the station updates it").
  std::string finishAction;
  int attempt = 1;       // which run of the unit this was (--retry runs it again)
  bool retried = false;  // it failed on the line and runs again from the start
  bool removed = false;  // its bridge was unplugged while it ran
  // Why it failed where the log's fixed lines say too little (job/unit_cause.h):
  // the diagnosis, its stable word ("no_device", "permission", ...) and its
  // sentence as standard error gives it; both empty where there is none.
  diagnosis::Diagnosis diagnosis;
  std::string cause;
  std::string causeSentence;
  std::string time;  // when it ended: UTC, ISO 8601, as the audit line and the record have it

  // The error without the blanks the log's error lines end in.
  std::string ErrorWords() const { return error.substr(0, error.find_last_not_of(' ') + 1); }
};

// A unit with its end: a row of the summary, a unit a stop request stopped.
struct EndedUnit {
  UnitEntry unit;
  UnitEnd end;
};

// The result words, in the order a tally shows them.
inline constexpr const char* kResultWords[] = {"verified", "failed", "programming_needed", "build_current",
                                               "interrupted"};

// The result word of a run: "verified" (status 0), "failed" (1),
// "programming_needed" (2), "build_current" (3), "interrupted".
const char* ResultWord(const UnitEnd& end);

// "check", "erase", "program", "verify", or "none".
const char* PhaseWord(UpdatePhase phase);

// Whether the flash is being changed in this phase (erased or programmed).
bool WritesFlash(UpdatePhase phase);

// The error of a unit unplugged in this phase ("removed during programming:
// the flash is incomplete").
std::string RemovedText(UpdatePhase phase);

// Why a unit did not verify, in a few words made safe for a terminal and
// cut to maxCharacters (0: whole, for the station's page); "" for one that did.
inline constexpr size_t kReasonColumns = 72;
std::string ReasonText(const UnitEnd& end, size_t maxCharacters = kReasonColumns);

}  // namespace kqcli
