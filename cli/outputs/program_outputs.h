#pragma once
// Where a run's output goes, made once from the plan and shared by every
// unit job of the run: standard output (the log, or the JSON events),
// standard error (notices, marked where several units run, and the
// progress display), and the audit file. It also gives each job its
// listeners, so that a single run and a run of several report alike.
#include <memory>
#include <string>

#include "cli/outputs/audit_log.h"
#include "cli/plan/plan.h"
#include "cli/outputs/progress_display.h"
#include "cli/outputs/shared_output.h"
#include "cli/outputs/tally.h"
#include "cli/job/unit_job.h"

namespace kqcli {

class RunOutputs {
 public:
  // showDisplay: whether the progress display may be drawn (standard error
  // is a terminal, and no log on it shows the progress already).
  RunOutputs(const PlanOutput& plan, bool showDisplay);
  RunOutputs(const RunOutputs&) = delete;
  RunOutputs& operator=(const RunOutputs&) = delete;

  // Opens the audit file, if the plan names one, before any unit is
  // touched; false with a line on standard error.
  bool OpenAudit();

  bool Json() const { return plan_.json; }
  SharedOutput& Out() { return out_; }
  ProgressDisplay& Display() { return display_; }

  // Writes text (whole lines) on standard error, each line after mark.
  void Notice(const std::string& mark, const std::string& text);
  // A job's notice function and, where mark is not empty, its trace
  // function, marking each line.
  UnitJob::Outputs JobOutputs(LogPane& log, const std::string& mark);
  // Adds the job's listeners: the audit line, then the JSON events.
  void Listen(UnitJob& job, const std::string& mark);
  // Shows the job on the progress display.
  void Show(const UnitJob& job, const std::string& mark);
  // Takes the job off the progress display, before the job goes.
  void Unshow(const UnitJob& job);

  // The run's last event (with --json).
  void RunFinished(int exitCode, const Tally& tally);

 private:
  const PlanOutput plan_;
  const std::string runId_;
  SharedOutput out_{platform::kStandardOutput};
  SharedOutput err_{platform::kStandardError};
  ProgressDisplay display_;
  AuditLog audit_;
};

// A new run's id: 16 hexadecimal digits, different for each run.
std::string NewRunId();

}  // namespace kqcli
