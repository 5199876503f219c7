/*
 * Counts the ends of unit runs and writes the totals as Prometheus text. Count adds one run to the
 * result, failure, retry and duration numbers; the attached and running gauges and the start time
 * are set from outside. MetricsText only reads: it fills missing series with 0 in copies of the
 * maps and makes the histogram cumulative as it writes. Nothing here locks, so a caller must keep
 * Count and MetricsText from using the same object at once.
 */
#include "cli/serve/station_metrics.h"

#include <cstdio>
#include <iterator>

#include "product/unit_variants.h"

namespace kqcli::serve {
namespace {

// These must be spelled as PhaseWord spells them, or a series would stand at 0 beside the real
// one.
constexpr const char* kPhases[] = {"check", "erase", "program", "verify", "none"};

const char* VariantWord(const UnitEntry& unit) { return unit.variant != nullptr ? unit.variant->option : "unknown"; }

// A sample's value as Prometheus reads it: a whole number in digits ("60",
// not "6e+01", so a bucket's le label is the same text on every scrape),
// anything else the shortest form that reads back.
std::string Number(double value) {
  char text[32] = "";
  if (value == static_cast<double>(static_cast<int64_t>(value)) && value > -1e15 && value < 1e15) {
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
  }
  double back = 0;
  // Tries more digits until the text reads back as the same double: 12.5 fails as "1e+01" and "12"
  // and stops at "12.5". 17 digits are enough for any finite double.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::sscanf(text, "%lf", &back) == 1 && back == value) break;
  }
  return text;
}

void Head(std::string& text, const char* name, const char* type, const char* help) {
  text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

}  // namespace

// A bound belongs to its own bucket: 10 s goes under 10, 12 s under 15. A run of 700 s fits no
// bucket and shows only in the count and the sum.
void StationMetrics::Count(const UnitEntry& unit, const UnitEnd& end) {
  const std::string result = ResultWord(end);
  ++runs[{result, VariantWord(unit)}];
  if (result == "failed") ++failures[PhaseWord(end.phase)];
  if (end.retried) ++retries;
  size_t bucket = 0;
  while (bucket < kDurationBounds.size() && end.seconds > kDurationBounds[bucket]) ++bucket;
  if (bucket < kDurationBounds.size()) ++durationBuckets[bucket];
  ++durationCount;
  durationSum += end.seconds;
}

std::string MetricsText(const StationMetrics& metrics) {
  std::string text;
  Head(text, "kq_flash_unit_runs_total", "counter", "Unit runs (each attempt) by result and variant.");
  std::map<std::pair<std::string, std::string>, uint64_t> runs = metrics.runs;
  for (const char* result : kResultWords) {
    // try_emplace leaves counts already there alone. Starting at 0 matters because Prometheus sees
    // no increase when a series first appears at 1.
    for (const UnitVariant* variant : kUnitVariants) runs.try_emplace({result, variant->option}, 0);
  }
  for (const auto& [key, count] : runs) {
    text += "kq_flash_unit_runs_total{result=\"" + key.first + "\",variant=\"" + key.second + "\"} " +
            std::to_string(count) + "\n";
  }
  Head(text, "kq_flash_unit_failures_total", "counter", "Unit runs that failed, by the phase they failed in.");
  std::map<std::string, uint64_t> failures = metrics.failures;
  for (const char* phase : kPhases) failures.try_emplace(phase, 0);
  for (const auto& [phase, count] : failures) {
    text += "kq_flash_unit_failures_total{phase=\"" + phase + "\"} " + std::to_string(count) + "\n";
  }
  Head(text, "kq_flash_unit_retries_total", "counter", "Unit runs that failed on the line and ran again (--retry).");
  text += "kq_flash_unit_retries_total " + std::to_string(metrics.retries) + "\n";
  Head(text, "kq_flash_update_duration_seconds", "histogram", "Seconds of a unit run, from its start to its end.");
  uint64_t cumulative = 0;
  for (size_t i = 0; i < kDurationBounds.size(); ++i) {
    // Each le bucket must include all shorter runs: 3 runs within 1 s and 2 more within 2 s are
    // written as 3 and 5.
    cumulative += metrics.durationBuckets[i];
    text += "kq_flash_update_duration_seconds_bucket{le=\"" + Number(kDurationBounds[i]) + "\"} " +
            std::to_string(cumulative) + "\n";
  }
  // Uses the count and not the running total, which lacks the runs longer than the last bound; the
  // format wants +Inf equal to _count.
  text += "kq_flash_update_duration_seconds_bucket{le=\"+Inf\"} " + std::to_string(metrics.durationCount) + "\n";
  text += "kq_flash_update_duration_seconds_sum " + Number(metrics.durationSum) + "\n";
  text += "kq_flash_update_duration_seconds_count " + std::to_string(metrics.durationCount) + "\n";
  Head(text, "kq_flash_units_attached", "gauge", "Units whose bridge is attached now (skipped ones too).");
  text += "kq_flash_units_attached " + std::to_string(metrics.attached) + "\n";
  Head(text, "kq_flash_units_running", "gauge", "Units being checked, programmed or verified now.");
  text += "kq_flash_units_running " + std::to_string(metrics.running) + "\n";
  Head(text, "kq_flash_station_start_time_seconds", "gauge", "When the station started, in Unix time.");
  text += "kq_flash_station_start_time_seconds " + Number(metrics.startTime) + "\n";
  return text;
}

}  // namespace kqcli::serve
