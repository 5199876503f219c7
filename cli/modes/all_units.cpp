#include "cli/modes/all_units.h"

#include <memory>

#include "cli/outputs/console_pane.h"
#include "cli/outputs/interrupt.h"
#include "cli/job/rack.h"
#include "cli/outputs/unit_pane.h"
#include "platform/terminal_text.h"

namespace kqcli {
namespace {

constexpr size_t kMarkColumns = 40;

// A stop request: the units it stopped, with the command that finishes one
// whose flash was being written.
std::string IncompleteNote(const std::vector<SummaryRow>& stopped) {
  if (stopped.empty()) return "";
  std::string note = "kq-flash-cli: interrupted\n";
  for (const SummaryRow& row : stopped) {
    note += "kq-flash-cli: left incomplete: " + platform::TerminalText(row.unit.label, kMarkColumns);
    if (row.end.flashIncomplete) {
      note += " (its flash is incomplete: finish it with " + platform::TerminalText(row.end.finishCommand) + ")";
    }
    note += "\n";
  }
  return note;
}

void Count(const std::vector<SummaryRow>& rows, Tally& tally) {
  for (const SummaryRow& row : rows) tally.Add(row.end);
}

}  // namespace

std::string Mark(const UnitEntry& unit) {
  // Appended rather than "[" + ...: GCC 12 sees a false overlap in the latter.
  std::string mark = "[";
  mark += platform::TerminalText(unit.label, kMarkColumns);
  mark += "] ";
  return mark;
}

void StartUnitJob(Rack& rack, RunOutputs& outputs, const UnitTarget& target, const UnitRules& rules,
                  const std::string& mark, std::function<bool()> unplugged, std::unique_ptr<UnitListener> last) {
  std::unique_ptr<LogPane> log;
  if (outputs.Json()) {
    log = std::make_unique<ConsolePane>(-1);  // the log stays in the pane's model
  } else {
    log = std::make_unique<UnitPane>(outputs.Out(), mark);
  }
  UnitJob::Outputs jobOutputs = outputs.JobOutputs(*log, mark);
  jobOutputs.unplugged = std::move(unplugged);
  auto job = std::make_unique<UnitJob>(target, rules, jobOutputs);
  outputs.Listen(*job, mark);
  if (last) job->Listen(std::move(last));
  outputs.Show(*job, mark);
  rack.Start(std::move(log), std::move(job));
}

int RunRack(const std::vector<UnitTarget>& targets, const UnitRules& rules, RunOutputs& outputs) {
  Rack rack;
  ConsolePane nothingOpen(platform::kStandardOutput);  // lines go out whole: none is left open
  InterruptGuard interrupt(nothingOpen);
  interrupt.SetLastWords([&rack, &outputs](int exitStatus) {
    outputs.Display().Stop();
    const std::string note = IncompleteNote(rack.Interrupt(exitStatus));
    Tally tally;
    Count(rack.Ended(), tally);
    outputs.RunFinished(exitStatus, tally);
    outputs.Notice("", note);
  });
  outputs.Display().Start();
  for (const UnitTarget& target : targets) StartUnitJob(rack, outputs, target, rules, Mark(target.unit));
  rack.Join();
  interrupt.SetLastWords(nullptr);
  outputs.Display().Stop();
  const std::vector<SummaryRow> rows = rack.Ended();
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
