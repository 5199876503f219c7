#pragma once
// One unit's run from "Start" to its end, the same for a single run, for
// each unit of --all and for each unit a station sees plugged in. For the
// run's length the job holds an engine, its driver and a registry view in
// which discovery finds the unit alone; the engine's log goes to the job's
// pane, lines for standard error to its notice function, and every status
// change and the end to its listeners. The run returns its end as a value.
// Every mode makes its jobs the same way, with the run's outputs as host
// (MakeUnitJob).
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/job/job_host.h"
#include "cli/job/log_pane.h"
#include "cli/job/unit_listener.h"
#include "cli/plan/unit_rules.h"
#include "cli/units/unit_target.h"
#include "engine/CUSB_Flash.h"

namespace kqcli {

class UnitJob {
 public:
  UnitJob(UnitTarget target, UnitRules rules, JobOutputs outputs);
  UnitJob(const UnitJob&) = delete;
  UnitJob& operator=(const UnitJob&) = delete;

  // Listeners are told in the order they were added; add them before Run.
  void Listen(std::unique_ptr<UnitListener> listener);

  // Runs the unit to its end on the calling thread, again from "Start"
  // with an engine of its own after a failure on the line, as often as the
  // rules allow; the listeners hear of every attempt. A job may be run
  // again.
  UnitEnd Run();

  // A stop request, from another thread: unless the run has ended, ends it
  // as interrupted with the process's exit status, tells the listeners, and
  // gives that end; false when the run had ended. Nothing more of the run
  // reaches the listeners afterwards.
  bool Interrupt(int exitStatus, UnitEnd& end);

  // Safe from any thread at any time; the last values stay once the run is over.
  UpdateOutcome Outcome() const;
  UpdateProgress Progress() const;
  // The unit (known before the run, or once discovery has chosen it).
  UnitEntry Unit() const;
  // The end of the last run, and whether there is one.
  bool Ended(UnitEnd& end) const;

 private:
  // One attempt; again: another follows.
  UnitEnd RunOnce(int attempt, bool& again);
  void Reset(int attempt);
  UnitEnd Drive();  // the engine's part of a run, on this thread
  // Whether the end is a failure on the line, and what follows it.
  void Judge(UnitEnd& end, int attempt) const;
  void Choose(CZELKflash& engine);
  void Changed(StatusChange change, const UpdateOutcome& outcome, const UpdateProgress& progress);
  void SetEngine(CZELKflash* engine);
  UnitEnd EndOf(UnitEnd end);
  bool FinishLocked(UnitEnd& end);
  void Notice(const std::string& text) const;
  double Seconds() const;

  UnitTarget target_;  // its unit is filled in by Choose, under reportMutex_
  const UnitRules rules_;
  const JobOutputs outputs_;
  std::vector<std::unique_ptr<UnitListener>> listeners_;

  // Held while the listeners are told anything, so that an interruption
  // and the run's own thread never tell them at once.
  mutable std::mutex reportMutex_;
  bool ended_ = false;
  bool interrupted_ = false;  // for good: nothing more is told
  int attempt_ = 1;           // the attempt that runs or ran last
  UnitEnd lastEnd_;
  UpdatePhase phase_ = UpdatePhase::None;    // where the run is, as the end tells it
  UpdatePhase offered_ = UpdatePhase::None;  // what "Continue" runs

  mutable std::mutex engineMutex_;  // the engine goes while others read it
  CZELKflash* engine_ = nullptr;
  UpdateOutcome lastOutcome_;
  UpdateProgress lastProgress_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

// What a mode adds to a job beyond the run's outputs.
struct JobAdditions {
  std::function<bool()> ask;           // as JobOutputs has it (a single run on a terminal)
  std::function<bool()> unplugged;     // as JobOutputs has it (a station)
  // Told after the audit and before the events (the web page's board).
  std::vector<std::unique_ptr<UnitListener>> shown;
  // Told after the run's own listeners, in order (a station's).
  std::vector<std::unique_ptr<UnitListener>> last;
};

// The job of target under rules, its log in log: the host's outputs (with
// mark), the host's listeners (additions.shown among them) and then those of additions.last, and its line on the
// host's progress display.
std::unique_ptr<UnitJob> MakeUnitJob(JobHost& host, LogPane& log, const UnitTarget& target, const UnitRules& rules,
                                     const std::string& mark, JobAdditions additions = {});

}  // namespace kqcli
