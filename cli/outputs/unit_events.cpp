/*
 * Follows one unit's run as a small state machine and emits an event at its turning points. Began
 * resets it, Changed moves it, and Finished ends a step still open before it tells the unit's end.
 * open_ is the step now running, offered_ the one a Resume would start, and opening_ holds the
 * check step back until it is decided whether the port opened.
 */
#include "cli/outputs/unit_events.h"

namespace kqcli {
namespace {

// At most this often a progress event within a phase (its first and last
// always go out).
constexpr auto kProgressGap = std::chrono::milliseconds(250);

}  // namespace

UnitEvents::Step UnitEvents::StepOf(UpdatePhase phase) {
  return phase == UpdatePhase::Erase ? Step::Program : phase;
}

void UnitEvents::Began(const UnitEntry& unit) {
  unit_ = unit;
  opening_ = openTried_ = false;
  open_ = offered_ = Step::None;
  stepCount_ = 0;
  lastPercent_ = -1;
}

void UnitEvents::Changed(StatusChange change, const UpdateOutcome& outcome, const UpdateProgress& progress) {
  // The next change after the check's start settles the port: only a failure in the SerialOpen
  // layer counts as not found.
  if (opening_) Opened(!(change == StatusChange::Fail && outcome.layer == FailedLayer::SerialOpen));
  switch (change) {
    case StatusChange::Phase: {
      const Step step = StepOf(progress.phase);
      phaseStart_ = std::chrono::steady_clock::now();
      lastPercent_ = -1;
      if (step == Step::Check && !openTried_) {
        openTried_ = opening_ = true;  // told with the next change
        break;
      }
      // Erase maps to Program, so going on from erasing to programming keeps the one step open.
      if (step != open_) {
        if (open_ != Step::None) EndStep(outcome, true);
        Open(step);
      }
      if (progress.wordsTotal != 0) Progress(progress, true);
      break;
    }
    case StatusChange::Words:
      Progress(progress, progress.wordsDone >= progress.wordsTotal);
      break;
    case StatusChange::Resume:
      // "Continue" runs the step offered; it may fail before its first phase.
      if (offered_ != Step::None) Open(offered_);
      break;
    case StatusChange::Stop:
    case StatusChange::Fail:
      if (open_ != Step::None) EndStep(outcome, false);
      offered_ = StepOf(OfferedPhase(outcome));
      break;
    default:
      break;
  }
}

void UnitEvents::Opened(bool found) {
  opening_ = false;
  if (found && unit_.variant != nullptr) emit_(UnitFoundEvent(unit_));
  Open(Step::Check);
}

void UnitEvents::Open(Step step) {
  open_ = step;
  offered_ = Step::None;
  emit_(StepStartedEvent(unit_, ++stepCount_, PhaseWord(step)));
}

void UnitEvents::EndStep(const UpdateOutcome& outcome, bool goesOn) {
  emit_(StepEndedEvent(unit_, stepCount_, PhaseWord(open_), outcome, goesOn));
  open_ = Step::None;
}

void UnitEvents::Progress(const UpdateProgress& progress, bool force) {
  const auto now = std::chrono::steady_clock::now();
  const int percent = Percent(progress);
  // Applies even when forced: a repeated percent is dropped. A new phase sets lastPercent_ to -1,
  // so its first value gets through.
  if (percent == lastPercent_) return;
  if (!force && now - lastProgress_ < kProgressGap) return;
  lastPercent_ = percent;
  lastProgress_ = now;
  emit_(ProgressEvent(unit_, progress, PhaseSeconds()));
}

double UnitEvents::PhaseSeconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - phaseStart_).count();
}

void UnitEvents::Finished(const UnitEntry& unit, UnitEnd& end) {
  unit_ = unit;
  // Stopped while the port was opening: whether it opened is not known.
  if (opening_) Opened(false);
  // Opened may just have started the check step; ending it here keeps its start and end paired.
  if (open_ != Step::None) EndStep(end.outcome, false);
  emit_(UnitFinishedEvent(unit_, end));
}

}  // namespace kqcli
