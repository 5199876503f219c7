#include "cli/modes/all_units.h"

#include "cli/job/rack.h"
#include "cli/outputs/interrupt.h"
#include "cli/outputs/json_events.h"
#include "cli/outputs/unit_pane.h"
#include "cli/units/unit_source.h"
#include "platform/terminal_text.h"

namespace kqcli {
namespace {

// A stop request: the units it stopped, with the command that finishes one
// whose flash was being written.
std::string IncompleteNote(const std::vector<EndedUnit>& stopped) {
  if (stopped.empty()) return "";
  std::string note = "kq-flash-cli: interrupted\n";
  for (const EndedUnit& row : stopped) {
    note += "kq-flash-cli: left incomplete: " + platform::TerminalText(row.unit.label, kMarkColumns);
    if (row.end.flashIncomplete) {
      note += " (its flash is incomplete: finish it with " + platform::TerminalText(row.end.finishCommand) + ")";
    }
    note += "\n";
  }
  return note;
}

void Count(const std::vector<EndedUnit>& rows, Tally& tally) {
  for (const EndedUnit& row : rows) tally.Add(row.end);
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
  InterruptGuard interrupt;  // the units' lines go out whole: none is left open
  interrupt.SetLastWords([&rack, &outputs](int exitStatus) {
    outputs.Display().Stop();
    const std::string note = IncompleteNote(rack.Interrupt(exitStatus));
    Tally tally;
    Count(rack.Ended(), tally);
    outputs.RunFinished(exitStatus, tally);
    outputs.Notice("", note);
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
  const std::vector<EndedUnit> rows = rack.Ended();
  if (!outputs.Json()) {
    // Appended rather than "\n" + ...: GCC 12 sees a false overlap in the latter.
    std::string summary = "\n";
    summary += SummaryText(rows);
    outputs.Out().Write(summary);
  }
  Tally tally;
  Count(rows, tally);
  const int status = tally.ExitStatus();
  outputs.RunFinished(status, tally);
  return status;
}

}  // namespace kqcli
