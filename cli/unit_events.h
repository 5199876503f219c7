#pragma once
// Turns what one engine reports about its update (engine/update_status.h)
// into the JSON events of --json: steps started and ended, progress, and the
// unit's end. Fed on the engine's thread by its status listener, so every
// step is seen, in order; progress is thinned to a few events a second.
#include <chrono>
#include <functional>

#include "cli/json_events.h"

namespace kqcli {

class UnitEvents {
 public:
  using Emit = std::function<void(const nlohmann::json& event)>;
  // unit: what the events name (an entry without serial gives null).
  UnitEvents(const UnitEntry& unit, Emit emit) : unit_(unit), emit_(std::move(emit)) {}

  void Found() { emit_(UnitFoundEvent(unit_)); }
  void OnChange(StatusChange change, const UpdateOutcome& outcome, const UpdateProgress& progress);
  // Ends a step still open (an interruption) and tells the unit's end.
  void Finished(const UnitRunEnd& end);

 private:
  enum class Step { None, Check, Program, Verify };
  static Step StepOf(UpdatePhase phase);
  static const char* StepName(Step step);
  void Open(Step step);
  void EndStep(const UpdateOutcome& outcome, bool goesOn);
  void Progress(const UpdateProgress& progress, bool force);
  double PhaseSeconds() const;

  UnitEntry unit_;
  Emit emit_;
  Step open_ = Step::None;
  Step offered_ = Step::None;  // what "Continue" runs
  int stepCount_ = 0;
  int lastPercent_ = -1;
  std::chrono::steady_clock::time_point phaseStart_{};
  std::chrono::steady_clock::time_point lastProgress_{};
};

}  // namespace kqcli
