/*
 * Runs one unit's update on an engine made for that run and tells the listeners how it goes. Run
 * resets the state, Drive chooses the unit and works the engine, whose changes come back through
 * Changed, and EndOf sums up the result. Interrupt can tell the end first, from another thread;
 * the listeners then hear nothing more. reportMutex_ guards what is reported and engineMutex_ the
 * engine pointer and last figures; where both are needed, reportMutex_ is taken first, and the
 * reverse order could deadlock.
 */
#include "cli/unit_job.h"

#include "cli/run_notes.h"
#include "engine/console_driver.h"
#include "platform/debug_output.h"
#include "platform/device_registry.h"

namespace kqcli {
namespace {

// The phases in which a stop leaves the flash partly written.
bool WritesFlash(UpdatePhase phase) { return phase == UpdatePhase::Erase || phase == UpdatePhase::Program; }

// While it lives, this thread's trace lines go to the sink (where there is one).
class ThreadTrace {
 public:
  // Remembers whether it set a sink, so that without one the thread's existing setting is left
  // alone at both ends.
  explicit ThreadTrace(const std::function<void(const char*)>& sink) : set_(static_cast<bool>(sink)) {
    if (set_) platform::SetThreadDebugSink(sink);
  }
  ~ThreadTrace() {
    if (set_) platform::SetThreadDebugSink({});
  }
  ThreadTrace(const ThreadTrace&) = delete;
  ThreadTrace& operator=(const ThreadTrace&) = delete;

 private:
  bool set_;
};

}  // namespace

UnitJob::UnitJob(UnitTarget target, UnitRules rules, Outputs outputs)
    : target_(std::move(target)), rules_(rules), outputs_(std::move(outputs)) {}

void UnitJob::Listen(std::unique_ptr<UnitListener> listener) { listeners_.push_back(std::move(listener)); }

UnitRunEnd UnitJob::Run() {
  Reset();
  const UnitResult result = Drive();
  outputs_.log->EndLine();
  UnitRunEnd end = EndOf(result);
  bool told = false;
  {
    std::lock_guard<std::mutex> lock(reportMutex_);
    told = FinishLocked(end);
  }
  // Sent after the lock is released, so a slow notice does not hold up Interrupt; not sent when
  // Interrupt has already told the end.
  if (told) Notice(EndNote(end, target_.variant));
  return end;
}

// interrupted_ is not cleared, so an interruption that comes before Run still keeps this run's
// reports from the listeners.
void UnitJob::Reset() {
  {
    std::lock_guard<std::mutex> lock(reportMutex_);
    ended_ = false;
    phase_ = offered_ = UpdatePhase::None;
  }
  std::lock_guard<std::mutex> lock(engineMutex_);
  started_ = std::chrono::steady_clock::now();
  lastOutcome_ = UpdateOutcome{};
  lastProgress_ = UpdateProgress{};
}

UnitResult UnitJob::Drive() {
  // A unit known before the run is the only one its discovery sees.
  std::unique_ptr<platform::MemoryRegistry> view;
  if (target_.unit.variant != nullptr) view = OnlyThisUnit(target_.unit);
  // Stands before the engine is made and until Drive returns, so the whole run sees this view; its
  // reach is this thread, as other jobs may run beside it.
  const platform::RegistryScope onlyThisUnit(view.get(), platform::RegistryScope::Reach::Thread);
  const ThreadTrace trace(outputs_.trace);
  ConsoleDriver driver;
  CZELKflash engine(outputs_.log, driver.Handle());
  Choose(engine);
  engine.SetStatusListener([this, &engine](StatusChange change) { Changed(change, engine.Outcome(), engine.Progress()); });
  SetEngine(&engine);
  RunCalls calls;
  calls.ask = outputs_.ask;
  calls.notice = [this](const std::string& line) { Notice("kq-flash-cli: " + line + "\n"); };
  const UnitResult result = RunUnit(engine, driver, rules_, calls);
  // Must come before engine goes out of scope: it saves the last figures and clears the pointer,
  // which Interrupt or EndOf would otherwise follow to a dead object.
  SetEngine(nullptr);
  return result;
}

void UnitJob::Choose(CZELKflash& engine) {
  if (target_.unit.variant != nullptr) {
    engine.SelectUnitType(target_.unit.variant->type);
  } else if (target_.variant != 0) {
    engine.SelectUnitType(target_.variant);
  } else {
    engine.ProbeAndSelect();  // as the window does when it is shown
  }
  std::lock_guard<std::mutex> lock(reportMutex_);
  if (target_.unit.variant == nullptr) {
    // Discovery takes the variant's lowest port: that is the unit.
    const UnitEntry* first = FirstOfVariant(target_.attached, engine.UnitTypeSelected());
    if (first != nullptr) target_.unit = *first;
  }
  // The unit is filled in even so, but after Interrupt has told the end no listener may hear a
  // beginning.
  if (interrupted_) return;
  for (auto& listener : listeners_) listener->Began(target_.unit);
}

void UnitJob::Changed(StatusChange change, const UpdateOutcome& outcome, const UpdateProgress& progress) {
  std::lock_guard<std::mutex> lock(reportMutex_);
  if (interrupted_) return;
  if (change == StatusChange::Phase) phase_ = progress.phase;
  if (change == StatusChange::Resume) phase_ = offered_;  // it may fail before its first phase
  if (change == StatusChange::Stop) {
    // Keeps the step a resume would run: after ProgrammingOffered, a Resume sets phase_ to Program
    // before the engine reports any phase.
    offered_ = outcome.result == UpdateResult::ProgrammingOffered     ? UpdatePhase::Program
               : outcome.result == UpdateResult::VerificationOffered ? UpdatePhase::Verify
                                                                     : UpdatePhase::None;
  }
  for (auto& listener : listeners_) listener->Changed(change, outcome, progress);
}

// Runs after Drive has let go of the engine, so Progress gives the figures SetEngine saved.
UnitRunEnd UnitJob::EndOf(const UnitResult& result) {
  UnitRunEnd end;
  end.outcome = result.outcome;
  end.exitCode = result.exitStatus;
  end.error = result.error;
  end.seconds = Seconds();
  std::lock_guard<std::mutex> lock(reportMutex_);
  end.phase = phase_;
  // A failure while the flash was being erased or written leaves it as
  // incomplete as an interruption there does.
  end.flashIncomplete = result.outcome.result == UpdateResult::Failed && WritesFlash(Progress().phase);
  if (end.flashIncomplete) end.finishCommand = FinishCommand(target_, rules_.force);
  return end;
}

// Returns false and leaves end untouched when an end has already been told, so the listeners get
// one end per run.
bool UnitJob::Interrupt(int exitStatus, UnitRunEnd& end) {
  std::lock_guard<std::mutex> lock(reportMutex_);
  if (ended_ || interrupted_) return false;
  end = UnitRunEnd{};
  end.outcome = Outcome();
  end.phase = phase_;
  end.exitCode = exitStatus;
  end.interrupted = true;
  end.seconds = Seconds();
  // Only a running update counts: stopped in Program it is incomplete and gets a finish command,
  // stopped in Verify it is not.
  end.flashIncomplete = end.outcome.result == UpdateResult::Running && WritesFlash(Progress().phase);
  if (end.flashIncomplete) end.finishCommand = FinishCommand(target_, rules_.force);
  FinishLocked(end);
  // Set after FinishLocked, which would refuse to tell this end if it were already set.
  interrupted_ = true;
  return true;
}

// The caller holds reportMutex_. Listeners are called under it, so they must not call Unit, Ended
// or Interrupt, which would lock it again.
bool UnitJob::FinishLocked(UnitRunEnd& end) {
  if (interrupted_) return false;
  for (auto& listener : listeners_) listener->Finished(target_.unit, end);
  ended_ = true;
  lastEnd_ = end;
  return true;
}

void UnitJob::Notice(const std::string& text) const {
  if (!text.empty() && outputs_.notices) outputs_.notices(text);
}

void UnitJob::SetEngine(CZELKflash* engine) {
  std::lock_guard<std::mutex> lock(engineMutex_);
  if (engine == nullptr && engine_ != nullptr) {
    lastOutcome_ = engine_->Outcome();
    lastProgress_ = engine_->Progress();
  }
  engine_ = engine;
}

// Reads the live engine while there is one and the saved copy afterwards; the lock keeps the
// engine from being let go in between.
UpdateOutcome UnitJob::Outcome() const {
  std::lock_guard<std::mutex> lock(engineMutex_);
  return engine_ != nullptr ? engine_->Outcome() : lastOutcome_;
}

UpdateProgress UnitJob::Progress() const {
  std::lock_guard<std::mutex> lock(engineMutex_);
  return engine_ != nullptr ? engine_->Progress() : lastProgress_;
}

double UnitJob::Seconds() const {
  std::lock_guard<std::mutex> lock(engineMutex_);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

// Returns a copy, because Choose may fill in the unit while another thread asks.
UnitEntry UnitJob::Unit() const {
  std::lock_guard<std::mutex> lock(reportMutex_);
  return target_.unit;
}

bool UnitJob::Ended(UnitRunEnd& end) const {
  std::lock_guard<std::mutex> lock(reportMutex_);
  if (!ended_) return false;
  end = lastEnd_;
  return true;
}

}  // namespace kqcli
