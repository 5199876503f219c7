#pragma once
// A shift's report as people and programs read it: a table, CSV (a row per
// station and the whole last, its station empty) or one JSON object.
#include <string>

#include "cli/records/shift_report.h"

namespace kqcli {

// What the report covers, for its heading (UTC bounds; empty: open).
struct ReportScope {
  std::string since, until, station;
};

std::string ReportTable(const ShiftReport& report, const ReportScope& scope);
std::string ReportCsv(const ShiftReport& report);
std::string ReportJson(const ShiftReport& report, const ReportScope& scope);

}  // namespace kqcli
