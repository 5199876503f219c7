#pragma once
// A shift's figures, worked out here over the records a query selected, so
// that both stores share one way of counting: for the whole and per station.
//
//   runs      records (a unit's every attempt counts)
//   units     units told apart by serial number (a unit without one by its
//             station and mark)
//   verified  units whose last run verified; failed: whose last run failed
//             or was interrupted; yield: verified / units
//   results   runs by result word
//   phases, reasons   the runs that failed or were interrupted, by phase
//             and by reason
//   median, p95       update time (seconds) of the runs that verified; p95
//             by nearest rank
#include <map>
#include <string>
#include <vector>

#include "cli/records/unit_record.h"

namespace kqcli {

struct ReportFigures {
  size_t runs = 0;
  size_t units = 0;
  size_t verified = 0;
  size_t failed = 0;
  double yield = 0;  // 0 to 1; 0 without units
  std::map<std::string, size_t> results;
  std::map<std::string, size_t> phases;
  std::map<std::string, size_t> reasons;
  bool timed = false;  // any run verified: median and p95 are known
  double median = 0;
  double p95 = 0;
};

struct ShiftReport {
  ReportFigures total;
  std::vector<std::pair<std::string, ReportFigures>> stations;  // by name
};

// records: oldest first.
ShiftReport MakeShiftReport(const std::vector<UnitRecord>& records);

// Whether a run ended as a failure (failed, interrupted).
bool FailedRun(const UnitRecord& record);

// The reason of a run that did not verify, in a few words: its error
// without trailing blanks, else its result.
std::string ReasonOf(const UnitRecord& record);

}  // namespace kqcli
