#pragma once
// Turns what one engine reports about its update (engine/update_status.h)
// into the JSON events of --json: the unit found, steps started and ended,
// progress, and the unit's end. A job's listener, fed on the job's thread,
// so every step is seen, in order; progress is thinned to a few events a
// second.
#include <chrono>
#include <functional>

#include "cli/job/unit_listener.h"
#include "cli/outputs/json_events.h"

namespace kqcli {

class UnitEvents : public UnitListener {
 public:
  using Emit = std::function<void(const nlohmann::json& event)>;
  explicit UnitEvents(Emit emit) : emit_(std::move(emit)) {}

  // unit: what the events name (an entry without a serial number gives null).
  void Began(const UnitEntry& unit) override;
  void Changed(StatusChange change, const UpdateOutcome& outcome, const UpdateProgress& progress) override;
  // Ends a step still open (an interruption) and tells the unit's end.
  void Finished(const UnitEntry& unit, UnitEnd& end) override;

 private:
  // A step is named by the phase it begins with: Check, Program (its erase
  // included) or Verify; None where no step is open.
  using Step = UpdatePhase;
  static Step StepOf(UpdatePhase phase);
  void Opened(bool found);
  void Open(Step step);
  void EndStep(const UpdateOutcome& outcome, bool goesOn);
  void Progress(const UpdateProgress& progress, bool force);
  double PhaseSeconds() const;

  UnitEntry unit_;
  Emit emit_;
  // The unit's port opens between the check's start and the next change:
  // the unit is found, and the check step told, once that is decided.
  bool opening_ = false;
  bool openTried_ = false;
  Step open_ = Step::None;
  Step offered_ = Step::None;  // what "Continue" runs
  int stepCount_ = 0;
  int lastPercent_ = -1;
  std::chrono::steady_clock::time_point phaseStart_{};
  std::chrono::steady_clock::time_point lastProgress_{};
};

}  // namespace kqcli
