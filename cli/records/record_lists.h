#pragma once
// Records as lists: CSV with a column per field (the station's
// /api/v1/records.csv, --history --format csv), a JSON array of record
// objects (/api/v1/records, --history --format json), JUnit XML (one test
// case per unit run) and the table of a unit's history.
#include <string>
#include <vector>

#include "cli/records/unit_record.h"

namespace kqcli {

std::string RecordsCsv(const std::vector<UnitRecord>& records);
std::string RecordsJson(const std::vector<UnitRecord>& records);
std::string RecordsJunit(const std::vector<UnitRecord>& records);
std::string HistoryTable(const std::vector<UnitRecord>& records);

}  // namespace kqcli
