/*
 * Runs one unit through one or more attempts and reports each to the listeners. Every attempt
 * resets the state, drives a new engine to its end, completes and judges that end, diagnoses it
 * and then tells the listeners, while Interrupt may end the job from another thread at any point.
 * Two mutexes guard the shared state: reportMutex_ covers what is told and the unit, engineMutex_
 * the engine pointer and its last values. Where both are held, reportMutex_ is taken first, and
 * that order must stay or the threads can deadlock.
 */
#include "cli/job/unit_job.h"

#include "cli/job/offers.h"
#include "cli/job/unit_cause.h"
#include "engine/console_driver.h"
#include "platform/debug_output.h"
#include "platform/device_registry.h"
#include "platform/terminal_text.h"
#include "platform/utc_time.h"

namespace kqcli {
namespace {

// The line failed (a time-out, a reception error): a run from the start may
// pass, where a refusal or an open that failed would fail again. No frame
// is sent twice: whether the unit took a command whose reply was lost is not
// known, so only a whole new run is safe.
bool FailedOnTheLine(const UnitEnd& end) {
  return !end.interrupted && end.outcome.result == UpdateResult::Failed &&
         end.outcome.cause == FailureCause::Line;
}

// While it lives, this thread's trace lines go to the sink (where there is one).
class ThreadTrace {
 public:
  explicit ThreadTrace(const std::function<void(const char*)>& sink) : set_(static_cast<bool>(sink)) {
    if (set_) platform::SetThreadDebugSink(sink);
  }
  ~ThreadTrace() {
    if (set_) platform::SetThreadDebugSink({});
  }
  ThreadTrace(const ThreadTrace&) = delete;
  ThreadTrace& operator=(const ThreadTrace&) = delete;

 private:
  // Remembers whether this object set a sink, so that one built with an empty sink does not clear
  // a sink set elsewhere.
  bool set_;
};

}  // namespace

UnitJob::UnitJob(UnitTarget target, UnitRules rules, JobOutputs outputs)
    : target_(std::move(target)), rules_(rules), outputs_(std::move(outputs)), attempt_(target_.firstAttempt) {}

void UnitJob::Listen(std::unique_ptr<UnitListener> listener) { listeners_.push_back(std::move(listener)); }

UnitEnd UnitJob::Run() {
  for (int attempt = target_.firstAttempt;; ++attempt) {
    bool again = false;
    UnitEnd end = RunOnce(attempt, again);
    if (!again) return end;
  }
}

UnitEnd UnitJob::RunOnce(int attempt, bool& again) {
  Reset(attempt);
  UnitEnd driven = Drive();
  outputs_.log->EndLine();
  // The order matters: Judge needs the phase EndOf fills in, and the diagnosis must be in the end
  // before the listeners get it. The diagnosis runs outside the lock, since it asks the system and
  // an interruption should not wait for that.
  UnitEnd end = EndOf(std::move(driven));
  Judge(end, attempt);
  DiagnoseEnd(end, target_.variant, true);
  bool told = false;
  {
    std::lock_guard<std::mutex> lock(reportMutex_);
    told = FinishLocked(end);
  }
  // When an interruption got in first, told is false and no further attempt follows, even if the
  // end was marked for a retry.
  again = told && end.retried;
  if (!told) return end;
  if (!again) {
    if (outputs_.endNote) Notice(outputs_.endNote(end));
    return end;
  }
  // Counts from this job's first attempt: with firstAttempt 3 and retries 2, a failure of attempt
  // 3 announces "attempt 2 of 3".
  Notice("kq-flash-cli: the update failed on the line (" + platform::TerminalLine(end.ErrorWords()) +
         "); running it again from the start, attempt " + std::to_string(attempt - target_.firstAttempt + 2) + " of " +
         std::to_string(rules_.retries + 1) + "\n");
  return end;
}

void UnitJob::Judge(UnitEnd& end, int attempt) const {
  end.attempt = attempt;
  if (!FailedOnTheLine(end)) return;
  if (outputs_.unplugged && outputs_.unplugged()) {
    end.removed = true;
    end.error = RemovedText(end.phase);
  } else {
    // With firstAttempt 1 and retries 2, attempts 1 and 2 give 0 and 1 and run again; attempt 3
    // gives 2 and is the last.
    end.retried = attempt - target_.firstAttempt < rules_.retries;
  }
}

void UnitJob::Reset(int attempt) {
  {
    std::lock_guard<std::mutex> lock(reportMutex_);
    // interrupted_ is left alone here, so a job once interrupted stays silent in later attempts
    // too.
    ended_ = false;
    attempt_ = attempt;
    phase_ = offered_ = UpdatePhase::None;
  }
  std::lock_guard<std::mutex> lock(engineMutex_);
  started_ = std::chrono::steady_clock::now();
  lastOutcome_ = UpdateOutcome{};
  lastProgress_ = UpdateProgress{};
}

UnitEnd UnitJob::Drive() {
  // A unit known before the run is the only one its discovery sees.
  std::unique_ptr<platform::MemoryRegistry> view;
  if (target_.unit.variant != nullptr) view = OnlyThisUnit(target_.unit);
  const platform::RegistryScope onlyThisUnit(view.get(), platform::RegistryScope::Reach::Thread);
  const ThreadTrace trace(outputs_.trace);
  // Declared before the engine, so that it is destroyed after the engine that uses its handle.
  ConsoleDriver driver;
  CZELKflash engine(outputs_.log, driver.Handle());
  Choose(engine);
  engine.SetStatusListener([this, &engine](StatusChange change) { Changed(change, engine.Outcome(), engine.Progress()); });
  SetEngine(&engine);
  OfferCalls calls;
  calls.ask = outputs_.ask;
  calls.notice = [this](const std::string& line) { Notice("kq-flash-cli: " + line + "\n"); };
  UnitEnd end = DriveOffers(engine, driver, rules_, calls);
  // Must come before the engine goes out of scope: it saves the last outcome and progress, which
  // EndOf and other threads read from then on.
  SetEngine(nullptr);
  return end;
}

void UnitJob::Choose(CZELKflash& engine) {
  if (target_.unit.variant != nullptr) {
    engine.SelectUnitType(target_.unit.variant->type);
  } else if (!target_.variant.IsEither()) {
    engine.SelectUnitType(target_.variant.Type());
  } else {
    engine.ProbeAndSelect();  // as the window does when it is shown
  }
  // Taken only after the probe, so that an interruption can get through while it runs. Once the
  // unit is filled in here, a retry takes the first branch above and its discovery sees that unit
  // alone.
  std::lock_guard<std::mutex> lock(reportMutex_);
  if (target_.unit.variant == nullptr) {
    // Discovery takes the variant's lowest port: that is the unit.
    const UnitEntry* first = FirstOfVariant(target_.attached, engine.UnitTypeSelected());
    if (first != nullptr) target_.unit = *first;
  }
  if (interrupted_) return;
  for (auto& listener : listeners_) listener->Began(target_.unit);
}

void UnitJob::Changed(StatusChange change, const UpdateOutcome& outcome, const UpdateProgress& progress) {
  std::lock_guard<std::mutex> lock(reportMutex_);
  if (interrupted_) return;
  if (change == StatusChange::Phase) phase_ = progress.phase;
  // Without this, a failure right after "Continue" would be reported under the phase before the
  // stop.
  if (change == StatusChange::Resume) phase_ = offered_;  // it may fail before its first phase
  if (change == StatusChange::Stop) offered_ = OfferedPhase(outcome);
  for (auto& listener : listeners_) listener->Changed(change, outcome, progress);
}

UnitEnd UnitJob::EndOf(UnitEnd end) {
  end.seconds = Seconds();
  end.time = platform::UtcTimeText();
  std::lock_guard<std::mutex> lock(reportMutex_);
  end.phase = phase_;
  // A failure while the flash was being erased or written leaves it as
  // incomplete as an interruption there does.
  end.flashIncomplete = end.outcome.result == UpdateResult::Failed && WritesFlash(Progress().phase);
  if (end.flashIncomplete) end.finishCommand = FinishCommand(target_, rules_);
  if (end.flashIncomplete && target_.station) end.finishAction = kStationFinish;
  return end;
}

// Holds the report lock throughout, so the run's thread cannot tell the listeners anything in
// between. Between two attempts ended_ is still false, so a job waiting to run again can be
// stopped as well.
bool UnitJob::Interrupt(int exitStatus, UnitEnd& end) {
  std::lock_guard<std::mutex> lock(reportMutex_);
  if (ended_ || interrupted_) return false;
  end = UnitEnd{};
  end.outcome = Outcome();
  end.phase = phase_;
  end.status = exitStatus;
  end.attempt = attempt_;
  end.interrupted = true;
  end.seconds = Seconds();
  end.time = platform::UtcTimeText();
  end.flashIncomplete = end.outcome.result == UpdateResult::Running && WritesFlash(Progress().phase);
  if (end.flashIncomplete) end.finishCommand = FinishCommand(target_, rules_);
  DiagnoseEnd(end, target_.variant, false);
  FinishLocked(end);
  // Set after FinishLocked, which would otherwise return at once and tell nobody.
  interrupted_ = true;
  return true;
}

// The caller holds reportMutex_. The end is stored after the listeners have had it, so lastEnd_
// includes what they changed.
bool UnitJob::FinishLocked(UnitEnd& end) {
  if (interrupted_) return false;
  for (auto& listener : listeners_) listener->Finished(target_.unit, end);
  if (end.retried) return true;  // the job goes on
  ended_ = true;
  lastEnd_ = end;
  return true;
}

void UnitJob::Notice(const std::string& text) const {
  if (!text.empty() && outputs_.notices) outputs_.notices(text);
}

// Readers call the engine under the same lock, so once this returns with null no other thread is
// still inside it through engine_.
void UnitJob::SetEngine(CZELKflash* engine) {
  std::lock_guard<std::mutex> lock(engineMutex_);
  if (engine == nullptr && engine_ != nullptr) {
    lastOutcome_ = engine_->Outcome();
    lastProgress_ = engine_->Progress();
  }
  engine_ = engine;
}

UpdateOutcome UnitJob::Outcome() const {
  std::lock_guard<std::mutex> lock(engineMutex_);
  return engine_ != nullptr ? engine_->Outcome() : lastOutcome_;
}

UpdateProgress UnitJob::Progress() const {
  std::lock_guard<std::mutex> lock(engineMutex_);
  return engine_ != nullptr ? engine_->Progress() : lastProgress_;
}

// Reset restarts the clock, so this is the time of the current attempt and not of the whole job.
double UnitJob::Seconds() const {
  std::lock_guard<std::mutex> lock(engineMutex_);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

// Not for listeners: they are told with reportMutex_ held, and locking it again on the same thread
// would deadlock. Outcome and Progress take the other mutex.
UnitEntry UnitJob::Unit() const {
  std::lock_guard<std::mutex> lock(reportMutex_);
  return target_.unit;
}

bool UnitJob::Ended(UnitEnd& end) const {
  std::lock_guard<std::mutex> lock(reportMutex_);
  if (!ended_) return false;
  end = lastEnd_;
  return true;
}

std::unique_ptr<UnitJob> MakeUnitJob(JobHost& host, LogPane& log, const UnitTarget& target, const UnitRules& rules,
                                     const std::string& mark, JobAdditions additions) {
  JobOutputs outputs = host.OutputsFor(log, target, mark);
  outputs.ask = std::move(additions.ask);
  outputs.unplugged = std::move(additions.unplugged);
  auto job = std::make_unique<UnitJob>(target, rules, std::move(outputs));
  for (auto& listener : host.Listeners(mark, std::move(additions.shown))) job->Listen(std::move(listener));
  for (std::unique_ptr<UnitListener>& listener : additions.last) job->Listen(std::move(listener));
  const UnitJob* shown = job.get();
  // The display gets the job's bare address, so the job must outlive every call the host makes
  // through these functions. Rack::Reap calls forget before it destroys a job, which leaves room
  // to withdraw it.
  host.Show(mark, shown, [shown] { return shown->Outcome(); }, [shown] { return shown->Progress(); });
  return job;
}

}  // namespace kqcli
