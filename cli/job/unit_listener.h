#pragma once
// What a unit job tells those that listen to it (the JSON events, the audit
// line, the tally of a run): the unit it runs, every change of the engine's
// status, and how the run ended.
#include <string>

#include "cli/job/exit_status.h"
#include "cli/units/unit_list.h"
#include "engine/update_status.h"

namespace kqcli {

// How a unit's run ended.
struct UnitRunEnd {
  UpdateOutcome outcome;
  // The phase the run was in when it ended; for a failure or an
  // interruption, the one it failed in or was stopped in.
  UpdatePhase phase = UpdatePhase::None;
  int exitCode = kExitError;  // the unit's exit status; an interruption's is the process's
  bool interrupted = false;
  double seconds = 0;
  // With a failure: the log's error line, or the reason the run gave.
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

  // The error without the blanks the log's error lines end in.
  std::string ErrorWords() const {
    return error.substr(0, error.find_last_not_of(' ') + 1);
  }
};

class UnitListener {
 public:
  virtual ~UnitListener() = default;
  // The unit is known (an entry without a variant when discovery found
  // none), before "Start". A job run again begins again.
  virtual void Began(const UnitEntry& unit) { (void)unit; }
  // Every change of the engine's status, in order, on the job's thread.
  virtual void Changed(StatusChange change, const UpdateOutcome& outcome, const UpdateProgress& progress) {
    (void)change, (void)outcome, (void)progress;
  }
  // Once per run, on the job's thread or, for an interruption, the
  // interruption's. A listener that keeps a record and cannot write it may
  // turn the end into a failure; the listeners after it see that.
  virtual void Finished(const UnitEntry& unit, UnitRunEnd& end) { (void)unit, (void)end; }
};

}  // namespace kqcli
