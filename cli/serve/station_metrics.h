#pragma once
// The station's numbers for monitoring, and their text in Prometheus' text
// exposition format 0.0.4. The metric names are an interface (cli/README.md
// lists them): keep them.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "cli/job/unit_end.h"
#include "cli/units/unit_list.h"

namespace kqcli::serve {

// The upper bounds (seconds) of the update time's histogram, +Inf aside.
inline constexpr std::array<double, 13> kDurationBounds = {1, 2, 5, 10, 15, 20, 30, 45, 60, 90, 120, 300, 600};

struct StationMetrics {
  // Every unit run (each attempt, as the audit file has it) by result and
  // variant; failures by the phase they came in; attempts run again.
  std::map<std::pair<std::string, std::string>, uint64_t> runs;
  std::map<std::string, uint64_t> failures;
  uint64_t retries = 0;
  std::array<uint64_t, kDurationBounds.size()> durationBuckets{};  // not cumulative
  uint64_t durationCount = 0;
  double durationSum = 0;
  int attached = 0;
  int running = 0;
  double startTime = 0;  // Unix time, seconds

  // Counts one unit run's end.
  void Count(const UnitEntry& unit, const UnitEnd& end);
};

// Every metric, each with its HELP and TYPE lines; the counters of every
// result, variant and phase are there from the start, at 0.
std::string MetricsText(const StationMetrics& metrics);

}  // namespace kqcli::serve
