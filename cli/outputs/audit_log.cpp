#include "cli/outputs/audit_log.h"

#include "platform/machine_name.h"
#include "platform/terminal_text.h"
#include "platform/utc_time.h"

namespace kqcli {

bool AuditLog::Append(const UnitEntry& unit, const UnitEnd& end, std::string& error) {
  // The end's own time, which its record shares.
  const AuditStamp stamp{end.time.empty() ? platform::UtcTimeText() : end.time, platform::MachineName(), runId_};
  return file_.Append(JsonLine(AuditObject(unit, end, stamp)), error);
}

void AuditListener::Finished(const UnitEntry& unit, UnitEnd& end) {
  if (unit.variant == nullptr) return;  // no unit was found: no unit's line
  std::string error;
  if (log_.Append(unit, end, error)) return;
  FailUnrecorded(end, "the audit line was not written (" + error + ")", notices_);
}

void FailUnrecorded(UnitEnd& end, const std::string& what,
                    const std::function<void(const std::string& text)>& notices) {
  // An interruption keeps its status: the process ends with it either way.
  if (!end.interrupted) end.status = kExitError;
  if (end.error.empty()) end.error = what;
  if (notices) notices("kq-flash-cli: " + platform::TerminalLine(what) + "; the run counts as failed\n");
}

}  // namespace kqcli
