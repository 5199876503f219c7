/*
 * Routes what the jobs of a run say to the shared standard output and error, the audit file and
 * the event sinks. With --json standard output carries events and MarkedLog makes a pane without a
 * file descriptor; otherwise marked log lines go there. The callbacks and listeners handed to jobs
 * hold this object, so it must outlive them. Sinks and recorders are added without a lock, so add
 * them before jobs start.
 */
#include "cli/outputs/program_outputs.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <random>

#include "cli/outputs/console_pane.h"
#include "cli/outputs/notes.h"
#include "cli/outputs/unit_events.h"
#include "cli/outputs/unit_pane.h"
#include "platform/terminal_text.h"

namespace kqcli {

// Two 32-bit draws fill the 64 bits. The clock is mixed in because the standard lets random_device
// give a repeatable sequence.
std::string NewRunId() {
  std::random_device device;
  const auto now = std::chrono::system_clock::now().time_since_epoch().count();
  const uint64_t value = ((uint64_t{device()} << 32) | device()) ^ static_cast<uint64_t>(now);
  char text[24];
  std::snprintf(text, sizeof text, "%016" PRIx64, value);
  return text;
}

// audit_ is built from runId_, so runId_ must stay declared before it.
ProgramOutputs::ProgramOutputs(const PlanOutput& plan, bool showDisplay)
    : plan_(plan), runId_(NewRunId()), display_(platform::kStandardError, showDisplay), audit_(runId_) {
  if (display_.Active()) {
    out_.SetDisplay(&display_);
    err_.SetDisplay(&display_);
  }
}

// A plan without an audit path counts as success.
bool ProgramOutputs::OpenAudit() {
  if (plan_.auditPath.empty()) return true;
  std::string error;
  if (audit_.Open(plan_.auditPath, error)) return true;
  Notice("", "kq-flash-cli: cannot open the audit file " + platform::TerminalLine(error) +
                 "; nothing was sent to any unit\n");
  return false;
}

void ProgramOutputs::Notice(const std::string& mark, const std::string& text) {
  if (mark.empty()) {
    err_.Write(text);
    return;
  }
  // Gathers the marked lines for a single Write. Mark "A: " with "x\ny" gives "A: x\nA: y\n": the
  // missing last line feed is added, which the unmarked path does not do.
  std::string marked;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    marked += mark + text.substr(start, end - start);
    start = end;
  }
  if (!marked.empty() && marked.back() != '\n') marked += '\n';
  err_.Write(marked);
}

std::unique_ptr<LogPane> ProgramOutputs::MarkedLog(const std::string& mark) {
  if (plan_.json) return std::make_unique<ConsolePane>(-1);  // the log stays in the pane's model
  return std::make_unique<UnitPane>(out_, mark);
}

// The notices hold log by reference, so the pane must outlive the outputs. With an empty mark,
// trace is left unset.
JobOutputs ProgramOutputs::OutputsFor(LogPane& log, const UnitTarget&, const std::string& mark) {
  JobOutputs outputs;
  outputs.log = &log;
  outputs.notices = [this, mark, &log](const std::string& text) {
    log.BeforeNote();
    Notice(mark, text);
  };
  if (!mark.empty()) {
    outputs.trace = [this, mark](const char* text) { err_.Write(mark + platform::TerminalLine(text) + "\n"); };
  }
  outputs.endNote = [](const UnitEnd& end) { return EndNote(end); };
  return outputs;
}

std::vector<std::unique_ptr<UnitListener>> ProgramOutputs::Listeners(const std::string& mark,
                                                                     std::vector<std::unique_ptr<UnitListener>> shown) {
  std::vector<std::unique_ptr<UnitListener>> listeners;
  if (audit_.IsOpen()) {
    listeners.push_back(
        std::make_unique<AuditListener>(audit_, [this, mark](const std::string& text) { Notice(mark, text); }));
  }
  for (const ListenerMaker& recorder : recorders_) listeners.push_back(recorder(mark));
  for (std::unique_ptr<UnitListener>& listener : shown) listeners.push_back(std::move(listener));
  if (plan_.json || !sinks_.empty()) {
    listeners.push_back(std::make_unique<UnitEvents>([this](const nlohmann::json& event) { Event(event); }));
  }
  return listeners;
}

void ProgramOutputs::Show(const std::string& mark, const void* owner, std::function<UpdateOutcome()> outcome,
                          std::function<UpdateProgress()> progress) {
  display_.Add({mark, std::move(outcome), std::move(progress), owner});
}

// Remove takes the lock under which the display calls the job's two functions, so once this
// returns they are not called again for owner.
void ProgramOutputs::Unshow(const void* owner) { display_.Remove(owner); }

void ProgramOutputs::AddEventSink(std::function<void(const nlohmann::json& event)> sink) {
  sinks_.push_back(std::move(sink));
}

// Sinks run with eventMutex_ held: one that calls Event() would deadlock, and a slow one holds up
// the other jobs' events.
void ProgramOutputs::Event(const nlohmann::json& event) {
  std::lock_guard<std::mutex> lock(eventMutex_);
  if (plan_.json) out_.Write(JsonLine(event));
  for (const auto& sink : sinks_) sink(event);
}

void ProgramOutputs::RunFinished(int status, const Tally& tally) {
  if (plan_.json || !sinks_.empty()) Event(RunFinishedEvent(runId_, status, tally));
}

}  // namespace kqcli
