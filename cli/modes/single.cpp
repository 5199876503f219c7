#include "cli/modes/single.h"

#include "cli/outputs/console_pane.h"
#include "cli/outputs/interrupt.h"
#include "cli/outputs/prompt.h"
#include "cli/outputs/notes.h"

namespace kqcli {

int RunSingle(const UnitTarget& target, const UnitRules& rules, RunOutputs& outputs) {
  // With --json the log stays in memory: standard output carries the events.
  ConsolePane pane(outputs.Json() ? -1 : platform::kStandardOutput);
  InterruptGuard interrupt(pane);
  UnitJob::Outputs jobOutputs = outputs.JobOutputs(pane, "");
  if (rules.programming == Programming::Ask) jobOutputs.ask = [&pane] { return AskToProgram(pane); };
  UnitJob job(target, rules, jobOutputs);
  outputs.Listen(job, "");
  outputs.Show(job, "");
  interrupt.SetLastWords([&job, &outputs](int exitStatus) {
    outputs.Display().Stop();
    UnitRunEnd end;
    Tally tally;
    const bool stopped = job.Interrupt(exitStatus, end);
    if (stopped) tally.Add(end);
    outputs.RunFinished(exitStatus, tally);
    if (stopped) outputs.Notice("", IncompleteFlashNote(end));
  });
  outputs.Display().Start();
  const UnitRunEnd end = job.Run();
  interrupt.SetLastWords(nullptr);
  outputs.Display().Stop();
  Tally tally;
  tally.Add(end);
  outputs.RunFinished(end.exitCode, tally);
  return end.exitCode;
}

}  // namespace kqcli
