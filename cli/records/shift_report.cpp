/*
 * Counts runs, units, failures and times over a list of records, once for the whole and once per
 * station. Each record first gets a key naming its unit; FiguresOf then counts every run, but
 * judges a unit by the last run seen under its key. The records must therefore come oldest first.
 */
#include "cli/records/shift_report.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace kqcli {
namespace {

// The "s" and "u" prefixes keep a serial number from matching a station and mark. A serial key
// leaves out the station, so a unit run at two stations counts once in the total and once at each
// station.
std::string UnitKey(const UnitRecord& record) {
  if (!record.serial.text.empty()) return "s" + record.serial.text + "\n" + record.serial.hex;
  return "u" + record.station + "\n" + record.unit;
}

double Median(const std::vector<double>& sorted) {
  const size_t n = sorted.size();
  return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

// For 10 times, 0.95 gives 9.5, rounded up to rank 10, which is index 9. The floor of 1 keeps a
// rank of 0 from wrapping below the first index; sorted must not be empty.
double NearestRank(const std::vector<double>& sorted, double share) {
  const auto rank = static_cast<size_t>(std::ceil(share * static_cast<double>(sorted.size())));
  return sorted[std::max<size_t>(rank, 1) - 1];
}

// A run and its unit's key, made once for the whole and its station.
struct Run {
  const UnitRecord* record;
  std::string_view unit;
};

ReportFigures FiguresOf(const std::vector<Run>& runs) {
  ReportFigures figures;
  std::unordered_map<std::string_view, const UnitRecord*> last;  // runs come oldest first
  last.reserve(runs.size());
  std::vector<double> times;
  for (const auto& [record, unit] : runs) {
    ++figures.runs;
    ++figures.results[record->result];
    // A later run replaces the earlier one: a unit that failed and then verified counts as
    // verified, though its failed run stays in phases and reasons.
    last[unit] = record;
    if (record->result == "verified") times.push_back(record->seconds);
    if (!FailedRun(*record)) continue;
    ++figures.phases[record->phase.empty() ? "none" : record->phase];
    ++figures.reasons[ReasonOf(*record)];
  }
  figures.units = last.size();
  for (const auto& [key, record] : last) {
    if (record->result == "verified") ++figures.verified;
    if (FailedRun(*record)) ++figures.failed;
  }
  if (figures.units > 0) figures.yield = static_cast<double>(figures.verified) / static_cast<double>(figures.units);
  if (!times.empty()) {
    std::sort(times.begin(), times.end());
    figures.timed = true;
    figures.median = Median(times);
    figures.p95 = NearestRank(times, 0.95);
  }
  return figures;
}

}  // namespace

bool FailedRun(const UnitRecord& record) { return record.result == "failed" || record.result == "interrupted"; }

std::string ReasonOf(const UnitRecord& record) {
  const std::string& error = record.error.text;
  const size_t end = error.find_last_not_of(' ');
  return end == std::string::npos ? record.result : error.substr(0, end + 1);
}

ShiftReport MakeShiftReport(const std::vector<UnitRecord>& records) {
  // Each Run holds a view into these strings, so all keys are made before the first view is taken
  // and the vector is not changed afterwards.
  std::vector<std::string> keys;
  keys.reserve(records.size());
  for (const UnitRecord& record : records) keys.push_back(UnitKey(record));
  std::vector<Run> all;
  all.reserve(records.size());
  std::map<std::string, std::vector<Run>> byStation;
  for (size_t i = 0; i < records.size(); ++i) {
    all.push_back({&records[i], keys[i]});
    byStation[records[i].station].push_back(all.back());
  }
  ShiftReport report;
  report.total = FiguresOf(all);
  for (const auto& [station, runs] : byStation) report.stations.emplace_back(station, FiguresOf(runs));
  return report;
}

}  // namespace kqcli
