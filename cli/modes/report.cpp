/*
 * Fetches the stored unit records a query selects and prints them as a list or as a counted shift
 * report. The query is filled from the plan, the read either succeeds or ends the run with an
 * error, and only then is the text built. A failed read therefore leaves standard output empty.
 */
#include "cli/modes/report.h"

#include "cli/job/exit_status.h"
#include "cli/records/read_records.h"
#include "cli/records/record_lists.h"
#include "cli/records/report_text.h"
#include "cli/records/url_redaction.h"
#include "platform/console.h"
#include "platform/terminal_text.h"
#include "platform/thread_priority.h"

namespace kqcli {
namespace {

void Write(int stream, const std::string& text) {
  platform::WriteAll(stream, text.data(), text.size());
}

std::string ReportOf(const PlanReport& plan, const std::vector<UnitRecord>& records) {
  // JUnit is chosen before history is looked at, so it gives the same per-record output for both.
  // Any format not matched here or below falls through to a table.
  if (plan.format == "junit") return RecordsJunit(records);
  if (plan.history) {
    if (plan.format == "csv") return RecordsCsv(records);
    if (plan.format == "json") return RecordsJson(records);
    return HistoryTable(records);
  }
  const ShiftReport report = MakeShiftReport(records);
  const ReportScope scope{plan.since, plan.until, plan.station};
  if (plan.format == "csv") return ReportCsv(report);
  if (plan.format == "json") return ReportJson(report, scope);
  return ReportTable(report, scope);
}

}  // namespace

int RunReport(const PlanReport& plan) {
  // A report may run beside a station on the same machine: its units first.
  platform::LowerThisThreadsPriority();
  RecordQuery query;
  query.since = plan.since;
  query.until = plan.until;
  query.station = plan.station;
  // A serial number narrows a history only; a shift report leaves it out of the query.
  if (plan.history) query.serial = plan.serial;
  std::vector<UnitRecord> records;
  std::string error;
  if (!ReadRecords(plan.path, plan.url, query, records, error)) {
    // The path names the source when there is one; a URL is redacted before it reaches the
    // terminal.
    const std::string source = plan.path.empty() ? RedactedUrl(plan.url) : plan.path;
    Write(platform::kStandardError, "kq-flash-cli: cannot read the records of " + platform::TerminalLine(source) +
                                        ": " + platform::TerminalLine(error) + "\n");
    return kExitError;
  }
  Write(platform::kStandardOutput, ReportOf(plan, records));
  return kExitVerified;
}

}  // namespace kqcli
