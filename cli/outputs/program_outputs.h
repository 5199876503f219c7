#pragma once
// Where a run's output goes, made once from the plan and shared by every
// unit job of the run: standard output (the log, or the JSON events),
// standard error (notices, marked where several units run, and the
// progress display), and the audit file. It is the host of every job
// (job/job_host.h): it gives each its pane, outputs and listeners, so that
// a single run and a run of several report alike.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/job/job_host.h"
#include "cli/outputs/audit_log.h"
#include "cli/outputs/progress_display.h"
#include "cli/outputs/shared_output.h"
#include "cli/outputs/tally.h"
#include "cli/plan/plan.h"

namespace kqcli {

class ProgramOutputs : public JobHost {
 public:
  // showDisplay: whether the progress display may be drawn (standard error
  // is a terminal, and no log on it shows the progress already).
  ProgramOutputs(const PlanOutput& plan, bool showDisplay);
  ProgramOutputs(const ProgramOutputs&) = delete;
  ProgramOutputs& operator=(const ProgramOutputs&) = delete;

  // Opens the audit file, if the plan names one, before any unit is
  // touched; false with a line on standard error.
  bool OpenAudit();

  bool Json() const { return plan_.json; }
  const std::string& RunId() const { return runId_; }

  // Another reader of the JSON events (the web server's event stream): it
  // gets every event standard output gets with --json, in the same order,
  // whether or not --json was given. Add it before any job starts.
  void AddEventSink(std::function<void(const nlohmann::json& event)> sink);
  // An event of the run itself (a station's unit skipped or unplugged): to
  // standard output with --json, and to every sink.
  void Event(const nlohmann::json& event);
  // A keeper of records beside the audit file: it makes each job's
  // listener, told after the audit line and before the events, so that a
  // unit's end is kept before it is shown as final.
  using ListenerMaker = std::function<std::unique_ptr<UnitListener>(const std::string& mark)>;
  void AddRecorder(ListenerMaker maker) { recorders_.push_back(std::move(maker)); }
  SharedOutput& Out() { return out_; }
  ProgressDisplay& Display() { return display_; }

  // Writes text (whole lines) on standard error, each line after mark.
  void Notice(const std::string& mark, const std::string& text);

  // A unit among several logs on standard output, each line whole after
  // mark; with --json its log stays in the pane's model.
  std::unique_ptr<LogPane> MarkedLog(const std::string& mark) override;
  // Notices, the trace (marked, where mark is not empty) and the end note.
  JobOutputs OutputsFor(LogPane& log, const UnitTarget& target, const std::string& mark) override;
  // The audit line, the records, the shown ones, then the JSON events (with
  // --json or a sink).
  std::vector<std::unique_ptr<UnitListener>> Listeners(const std::string& mark,
                                                       std::vector<std::unique_ptr<UnitListener>> shown) override;
  void Show(const std::string& mark, const void* owner, std::function<UpdateOutcome()> outcome,
            std::function<UpdateProgress()> progress) override;
  // Takes the job shown for owner off the progress display, before the job goes.
  void Unshow(const void* owner);

  // The run's last event (with --json).
  void RunFinished(int status, const Tally& tally);

 private:
  const PlanOutput plan_;
  const std::string runId_;
  SharedOutput out_{platform::kStandardOutput};
  SharedOutput err_{platform::kStandardError};
  ProgressDisplay display_;
  AuditLog audit_;
  std::vector<std::function<void(const nlohmann::json& event)>> sinks_;
  // One event at a time to the output and the sinks, so that the event
  // stream has the events in the order --json wrote them.
  std::mutex eventMutex_;
  std::vector<ListenerMaker> recorders_;
};

// A new run's id: 16 hexadecimal digits, different for each run.
std::string NewRunId();

}  // namespace kqcli
