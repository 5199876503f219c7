#pragma once
// What a run lends each of its unit jobs, whatever the mode: where the job
// writes (its log pane, its lines for standard error, its trace, the note at
// its end), who listens to it, and its line on the progress display. The
// run's outputs (outputs/program_outputs.h) are the host; they know a job
// only by what is here.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/job/log_pane.h"
#include "cli/job/unit_end.h"
#include "cli/job/unit_listener.h"
#include "cli/units/unit_target.h"
#include "engine/update_status.h"

namespace kqcli {

// Where a unit job writes, and what it asks on the way.
struct JobOutputs {
  LogPane* log = nullptr;  // the engine's log
  // Whole lines for standard error, each ending in a line feed.
  std::function<void(const std::string& text)> notices;
  // This thread's trace lines while the job runs; empty: the system's channel.
  std::function<void(const char* text)> trace;
  std::function<bool()> ask;  // with Programming::Ask: true to program
  // After a run that failed on the line: true when the unit's bridge was
  // unplugged meanwhile (a station waits a moment for the news). Such a
  // run is not tried again.
  std::function<bool()> unplugged;
  // What standard error adds once a run has ended for good (not run again,
  // not interrupted), after the listeners heard of it: whole lines, or "".
  std::function<std::string(const UnitEnd& end)> endNote;
};

class JobHost {
 public:
  virtual ~JobHost() = default;
  // The log pane of one unit among several: its lines go out whole, after mark.
  virtual std::unique_ptr<LogPane> MarkedLog(const std::string& mark) = 0;
  // The outputs of target's job writing its log to log; where mark is not
  // empty, each line for standard error goes out after it.
  virtual JobOutputs OutputsFor(LogPane& log, const UnitTarget& target, const std::string& mark) = 0;
  // The run's listeners of one job, in the order they are told, shown among
  // them after the audit (which may turn an end into a failure) and before
  // the events (so that what an event announces is already shown).
  virtual std::vector<std::unique_ptr<UnitListener>> Listeners(const std::string& mark,
                                                               std::vector<std::unique_ptr<UnitListener>> shown) = 0;
  // Shows a job on the progress display until Unshow(owner); outcome and
  // progress are read from the display's thread.
  virtual void Show(const std::string& mark, const void* owner, std::function<UpdateOutcome()> outcome,
                    std::function<UpdateProgress()> progress) = 0;
};

}  // namespace kqcli
