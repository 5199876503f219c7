#pragma once
// The records a report, a history or the station's API reads: from the
// station's SQLite file (opened to read only, never changed) or from the
// line's PostgreSQL database. The station's web server calls this with its
// --records file for /api/v1/records (RecordsJson) and /api/v1/records.csv
// (RecordsCsv, record_lists.h).
#include <string>
#include <vector>

#include "cli/records/record_query.h"
#include "cli/records/unit_record.h"

namespace kqcli {

// From path when it is given, else from url; oldest first. False with the
// reason (the password never in it).
bool ReadRecords(const std::string& path, const std::string& url, const RecordQuery& query,
                 std::vector<UnitRecord>& records, std::string& error);

}  // namespace kqcli
