/*
 * Runs one unit job on the calling thread, while a stop request can end that job through the last
 * words and close the run in its place.
 */
#include "cli/modes/single.h"

#include "cli/job/unit_job.h"
#include "cli/outputs/console_pane.h"
#include "cli/outputs/interrupt.h"
#include "cli/outputs/notes.h"
#include "cli/outputs/prompt.h"

namespace kqcli {

int RunSingle(const UnitTarget& target, const UnitRules& rules, ProgramOutputs& outputs) {
  // With --json the log stays in memory: standard output carries the events.
  ConsolePane pane(outputs.Json() ? -1 : platform::kStandardOutput);
  InterruptGuard interrupt(pane);
  JobAdditions additions;
  if (rules.programming == Programming::Ask) additions.ask = [&pane] { return AskToProgram(pane); };
  const std::unique_ptr<UnitJob> job = MakeUnitJob(outputs, pane, target, rules, "", std::move(additions));
  interrupt.SetLastWords([&job, &outputs](int exitStatus) {
    outputs.Display().Stop();
    UnitEnd end;
    Tally tally;
    // The end is counted and noted only if the job was stopped here; otherwise the last event
    // carries an empty tally.
    const bool stopped = job->Interrupt(exitStatus, end);
    if (stopped) tally.Add(end);
    outputs.RunFinished(exitStatus, tally);
    if (stopped) outputs.Notice("", IncompleteFlashNote(end));
  });
  outputs.Display().Start();
  const UnitEnd end = job->Run();
  // Cleared before the normal close, so that a later stop request cannot report the run's finish
  // twice.
  interrupt.SetLastWords(nullptr);
  outputs.Display().Stop();
  Tally tally;
  tally.Add(end);
  outputs.RunFinished(end.status, tally);
  return end.status;
}

}  // namespace kqcli
