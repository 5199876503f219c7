#include "cli/modes/all_units.h"

#include "cli/job/rack.h"
#include "cli/outputs/interrupt.h"
#include "cli/outputs/json_events.h"
#include "cli/outputs/unit_pane.h"
#include "cli/units/unit_source.h"
#include "platform/terminal_text.h"

namespace kqcli {
namespace {

// Its update did not come to an end of its own: it failed, or a stop request stopped it.
bool LeftIncomplete(const UnitEnd& end) { return end.interrupted || std::string(ResultWord(end)) == "failed"; }

std::string Units(size_t count) { return std::to_string(count) + (count == 1 ? " unit" : " units"); }

// After the summary: the units left incomplete, and the one command (one
// per variant where ports must name them) that finishes them all. source:
// a target of the run, for where its units come from.
std::string LeftNote(const std::vector<EndedUnit>& rows, const UnitTarget& source, const UnitRules& rules,
                     bool interrupted) {
  std::vector<UnitTarget> left;
  for (const EndedUnit& row : rows) {
    if (!LeftIncomplete(row.end)) continue;
    UnitTarget target = source;
    target.unit = row.unit;
    left.push_back(target);
  }
  const std::string opening = interrupted ? "kq-flash-cli: interrupted" : "kq-flash-cli";
  if (left.empty()) return interrupted ? opening + "\n" : "";
  std::string note = opening + ": " + std::to_string(left.size()) + " of " + Units(rows.size()) +
                     " left incomplete; finish " + (left.size() == 1 ? "it" : "them") + " with:\n";
  for (const std::string& command : FinishCommands(left, rules)) note += "    " + platform::TerminalLine(command) + "\n";
  return note;
}

// The summary table for people (standard output carries events with --json),
// the run's last event, and what is left to do; the run's exit status.
int Close(const std::vector<EndedUnit>& rows, int exitStatus, const UnitTarget& source, const UnitRules& rules,
          ProgramOutputs& outputs, bool interrupted) {
  if (!outputs.Json()) {
    // Appended rather than "\n" + ...: GCC 12 sees a false overlap in the latter.
    std::string summary = "\n";
    summary += SummaryText(rows);
    outputs.Out().Write(summary);
  }
  Tally tally;
  for (const EndedUnit& row : rows) tally.Add(row.end);
  const int status = interrupted ? exitStatus : tally.ExitStatus();
  outputs.RunFinished(status, tally);
  outputs.Notice("", LeftNote(rows, source, rules, interrupted));
  return status;
}

// The units the plan takes: a unit on a port --usb-path does not name is
// said, shown and left alone.
std::vector<UnitTarget> Taken(const std::vector<UnitTarget>& targets, const PlanUnits& units,
                              ProgramOutputs& outputs, serve::WebService* web) {
  std::vector<UnitTarget> taken;
  for (const UnitTarget& target : targets) {
    if (OnAllowedPort(units, target.unit.bridge)) {
      taken.push_back(target);
      continue;
    }
    const std::string reason = SkipReason(target.unit);
    outputs.Notice("", "kq-flash-cli: skipped " + platform::TerminalText(target.unit.label, kMarkColumns) + ": " +
                           reason + "\n");
    outputs.Event(UnitSkippedEvent(target.unit, reason));
    if (web != nullptr) web->Board().Skipped(target.unit, reason);
  }
  return taken;
}

}  // namespace

int RunAllUnits(const std::vector<UnitTarget>& all, const PlanUnits& units, const UnitRules& rules,
                ProgramOutputs& outputs, serve::WebService* web) {
  const std::vector<UnitTarget> targets = Taken(all, units, outputs, web);
  Rack rack;
  const UnitTarget source = all.empty() ? UnitTarget{} : all.front();
  InterruptGuard interrupt;  // the units' lines go out whole: none is left open
  interrupt.SetLastWords([&](int exitStatus) {
    outputs.Display().Stop();
    rack.Interrupt(exitStatus);
    Close(rack.Ended(), exitStatus, source, rules, outputs, true);
  });
  outputs.Display().Start();
  for (const UnitTarget& target : targets) {
    JobAdditions additions;
    if (web != nullptr) additions.shown.push_back(web->Listener(web->Board().Attached(target.unit)));
    rack.Start(outputs, target, rules, Mark(target.unit), std::move(additions));
  }
  rack.Join();
  interrupt.SetLastWords(nullptr);
  outputs.Display().Stop();
  return Close(rack.Ended(), kExitVerified, source, rules, outputs, false);
}

}  // namespace kqcli
