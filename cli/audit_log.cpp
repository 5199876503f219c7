/*
 * Builds the complete JSON line first, then hands it to the append file in a single call.
 */
#include "cli/audit_log.h"

#include "platform/machine_name.h"
#include "platform/utc_time.h"

namespace kqcli {

bool AuditLog::Append(const UnitEntry& unit, const UnitRunEnd& end, std::string& error) {
  const std::string line =
      JsonLine(AuditObject(unit, end, platform::UtcTimeText(), platform::MachineName()));
  return file_.Append(line, error);
}

}  // namespace kqcli
