#pragma once
// What a unit job tells those that listen to it (the JSON events, the audit
// line, the tally of a run): the unit it runs, every change of the engine's
// status, and how the run ended.
#include "cli/job/unit_end.h"
#include "cli/units/unit_list.h"
#include "engine/update_status.h"

namespace kqcli {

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
  virtual void Finished(const UnitEntry& unit, UnitEnd& end) { (void)unit, (void)end; }
};

}  // namespace kqcli
