/*
 * Makes a record from each unit's end and commits it to the store; success calls added_, while a
 * failed write passes the end to FailUnrecorded.
 */
#include "cli/records/records_listener.h"

#include "cli/outputs/audit_log.h"
#include "platform/machine_name.h"
#include "platform/utc_time.h"

namespace kqcli {

void RecordsListener::Finished(const UnitEntry& unit, UnitEnd& end) {
  if (unit.variant == nullptr) return;  // no unit was found: no unit's record
  // Copied per end, so one unit's time never carries over to another.
  RecordStamp stamp = stamp_;
  stamp.audit.time = end.time.empty() ? platform::UtcTimeText() : end.time;
  stamp.audit.host = platform::MachineName();
  std::string error;
  if (store_.Add(MakeUnitRecord(unit, end, stamp), error)) {
    if (added_) added_();
    return;
  }
  FailUnrecorded(end, "the record was not written (" + error + ")", notices_);
}

}  // namespace kqcli
