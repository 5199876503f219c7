#include "cli/outputs/program_outputs.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <random>

#include "cli/outputs/unit_events.h"
#include "platform/terminal_text.h"

namespace kqcli {

std::string NewRunId() {
  std::random_device device;
  const auto now = std::chrono::system_clock::now().time_since_epoch().count();
  const uint64_t value = ((uint64_t{device()} << 32) | device()) ^ static_cast<uint64_t>(now);
  char text[24];
  std::snprintf(text, sizeof text, "%016" PRIx64, value);
  return text;
}

RunOutputs::RunOutputs(const PlanOutput& plan, bool showDisplay)
    : plan_(plan), runId_(NewRunId()), display_(platform::kStandardError, showDisplay), audit_(runId_) {
  if (display_.Active()) {
    out_.SetDisplay(&display_);
    err_.SetDisplay(&display_);
  }
}

bool RunOutputs::OpenAudit() {
  if (plan_.auditPath.empty()) return true;
  std::string error;
  if (audit_.Open(plan_.auditPath, error)) return true;
  Notice("", "kq-flash-cli: cannot open the audit file " + platform::TerminalLine(error) +
                 "; nothing was sent to any unit\n");
  return false;
}

void RunOutputs::Notice(const std::string& mark, const std::string& text) {
  if (mark.empty()) {
    err_.Write(text);
    return;
  }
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

UnitJob::Outputs RunOutputs::JobOutputs(LogPane& log, const std::string& mark) {
  UnitJob::Outputs outputs;
  outputs.log = &log;
  outputs.notices = [this, mark](const std::string& text) { Notice(mark, text); };
  if (!mark.empty()) {
    outputs.trace = [this, mark](const char* text) { err_.Write(mark + platform::TerminalLine(text) + "\n"); };
  }
  return outputs;
}

void RunOutputs::Listen(UnitJob& job, const std::string& mark) {
  if (audit_.IsOpen()) {
    job.Listen(std::make_unique<AuditListener>(audit_, [this, mark](const std::string& text) { Notice(mark, text); }));
  }
  if (plan_.json) {
    job.Listen(std::make_unique<UnitEvents>([this](const nlohmann::json& event) { out_.Write(JsonLine(event)); }));
  }
}

void RunOutputs::Show(const UnitJob& job, const std::string& mark) {
  display_.Add({mark, [&job] { return job.Outcome(); }, [&job] { return job.Progress(); }, &job});
}

void RunOutputs::Unshow(const UnitJob& job) { display_.Remove(&job); }

void RunOutputs::RunFinished(int exitCode, const Tally& tally) {
  if (plan_.json) out_.Write(JsonLine(RunFinishedEvent(runId_, exitCode, tally)));
}

}  // namespace kqcli
