#include "cli/modes/dispatch.h"

#include <string>
#include <vector>

#include "cli/modes/all_units.h"
#include "cli/modes/report.h"
#include "cli/modes/single.h"
#include "cli/modes/station.h"
#include "cli/outputs/json_events.h"
#include "cli/outputs/notes.h"
#include "cli/outputs/program_outputs.h"
#include "cli/records/run_records.h"
#include "platform/console.h"
#include "platform/debug_output.h"

namespace kqcli {
namespace {

// --list: exit 0 with at least one unit.
int ListAttached(const Plan& plan, const std::vector<UnitEntry>& units) {
  const std::string text = plan.output.json ? UnitListJson(units) : units.empty() ? "" : ListText(units);
  platform::WriteAll(platform::kStandardOutput, text.data(), text.size());
  if (!units.empty()) return kExitVerified;
  const std::string note = NoUnitText(plan.units.variant);
  platform::WriteAll(platform::kStandardError, note.data(), note.size());
  return kExitError;
}

// The progress display goes on a terminal's standard error, except where a
// single unit's log on the same terminal shows the progress by its dots.
bool ShowsDisplay(const Plan& plan) {
  if (plan.output.quiet || !platform::IsTerminal(platform::kStandardError)) return false;
  return plan.units.choice == UnitChoice::All || plan.units.choice == UnitChoice::Watch || plan.output.json ||
         !platform::IsTerminal(platform::kStandardOutput);
}

// The units of the plan: listed, or run one by one, all at once.
int RunUnits(const Plan& plan, SimulationStarter startSimulation, ProgramOutputs& outputs) {
  const bool list = plan.units.choice == UnitChoice::List;
  UnitSource source(plan.units);
  std::string note;
  if (!source.Prepare(startSimulation, note)) {
    outputs.Notice("", "kq-flash-cli: " + note + "\n");
    outputs.RunFinished(kExitError, Tally());
    return kExitError;
  }
  const std::vector<UnitEntry> units = source.List();
  if (list) return ListAttached(plan, units);
  std::vector<UnitTarget> targets;
  if (!source.Targets(units, targets, note)) {
    outputs.Notice("", note.empty() ? NoUnitText(plan.units.variant) : note);
    outputs.RunFinished(kExitError, Tally());
    return kExitError;
  }
  if (plan.units.choice == UnitChoice::All) return RunAllUnits(targets, plan.rules, outputs);
  return RunSingle(targets.front(), plan.rules, outputs);
}

}  // namespace

int RunPlan(const Plan& plan, SimulationStarter startSimulation) {
  if (plan.report.active) return RunReport(plan.report);
  platform::SetTraceEnabled(plan.output.trace);
  const bool list = plan.units.choice == UnitChoice::List;
  ProgramOutputs outputs(plan.output, !list && ShowsDisplay(plan));
  // The audit file and the records are a gate: a run that cannot record does not start.
  if (!list && !outputs.OpenAudit()) return kExitError;
  RunRecords records;
  if (!list && !records.Open(plan.records, outputs)) return kExitError;
  if (plan.units.choice == UnitChoice::Watch) return RunStation(plan.units, plan.rules, outputs, startSimulation);
  const int status = RunUnits(plan, startSimulation, outputs);
  records.Finish(outputs);
  return status;
}

}  // namespace kqcli
