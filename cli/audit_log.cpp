#include "cli/audit_log.h"

namespace kqcli {

bool AuditLog::Append(const UnitEntry& unit, const UnitRunEnd& end, std::string& error) {
  const std::string line =
      JsonLine(AuditObject(unit, end, platform::UtcTimeText(), platform::MachineName()));
  return file_.Append(line, error);
}

}  // namespace kqcli
