#include "cli/records/shift_report.h"

#include <algorithm>
#include <cmath>

namespace kqcli {
namespace {

std::string UnitKey(const UnitRecord& record) {
  if (!record.serial.text.empty()) return "s" + record.serial.text + "\n" + record.serial.hex;
  return "u" + record.station + "\n" + record.unit;
}

double Median(const std::vector<double>& sorted) {
  const size_t n = sorted.size();
  return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

double NearestRank(const std::vector<double>& sorted, double share) {
  const auto rank = static_cast<size_t>(std::ceil(share * static_cast<double>(sorted.size())));
  return sorted[std::max<size_t>(rank, 1) - 1];
}

ReportFigures FiguresOf(const std::vector<const UnitRecord*>& records) {
  ReportFigures figures;
  std::map<std::string, const UnitRecord*> last;  // records come oldest first
  std::vector<double> times;
  for (const UnitRecord* record : records) {
    ++figures.runs;
    ++figures.results[record->result];
    last[UnitKey(*record)] = record;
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
  std::vector<const UnitRecord*> all;
  std::map<std::string, std::vector<const UnitRecord*>> byStation;
  for (const UnitRecord& record : records) {
    all.push_back(&record);
    byStation[record.station].push_back(&record);
  }
  ShiftReport report;
  report.total = FiguresOf(all);
  for (const auto& [station, runs] : byStation) report.stations.emplace_back(station, FiguresOf(runs));
  return report;
}

}  // namespace kqcli
