#include "cli/modes/dispatch.h"

#include <memory>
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

// --http: the web service, serving before any unit is touched; false (said
// on standard error) when it cannot serve.
bool StartWeb(const Plan& plan, ProgramOutputs& outputs, std::unique_ptr<serve::WebService>& web) {
  web = std::make_unique<serve::WebService>(plan.serve, outputs.RunId(), plan.records.path);
  std::string error;
  if (!web->Start(error)) {
    outputs.Notice("", "kq-flash-cli: " + error + "; nothing was sent to any unit\n");
    return false;
  }
  serve::WebService* service = web.get();
  outputs.AddEventSink([service](const nlohmann::json& event) { service->Publish(event); });
  outputs.Notice("", "kq-flash-cli: the station's page: " + web->Url() + "\n");
  return true;
}

// The units of the plan: listed, or run one by one, all at once.
int RunUnits(const Plan& plan, SimulationStarter startSimulation, ProgramOutputs& outputs,
             serve::WebService* web) {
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
  if (plan.units.choice == UnitChoice::All) return RunAllUnits(targets, plan.units, plan.rules, outputs, web);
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
  // The web service's event sink is in place before the records' forwarder
  // may tell of the line's database.
  std::unique_ptr<serve::WebService> web;
  if (plan.serve.on && !StartWeb(plan, outputs, web)) return kExitError;
  RunRecords records;
  if (!list && !records.Open(plan.records, outputs)) return kExitError;
  if (plan.units.choice == UnitChoice::Watch) {
    return RunStation(plan.units, plan.rules, outputs, startSimulation, web.get());
  }
  const int status = RunUnits(plan, startSimulation, outputs, web.get());
  records.Finish(outputs);
  return status;
}

}  // namespace kqcli
