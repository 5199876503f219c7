/*
 * Keeps, under one mutex, a count of all runs by result word and the latest run of each unit
 * label. FirstAttempt hands out the number a new run starts with, and Add later moves that number
 * past the retries the run used. Counts and AddLastRuns judge a unit by its latest run alone.
 */
#include "cli/modes/station_tally.h"

#include <algorithm>

namespace kqcli {
namespace {

bool Verified(const UnitEnd& end) { return end.status == kExitVerified && !end.interrupted; }

}  // namespace

UnitEnd StationTally::UnitRuns::Last() const {
  UnitEnd end;
  end.status = status;
  end.interrupted = interrupted;
  return end;
}

void StationTally::Add(const std::string& unit, const UnitEnd& end) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++runs_[ResultWord(end)];
  const auto known = units_.find(unit);
  const int firstOfRun = known != units_.end() ? known->second.attempt + 1 : 1;
  // With a last attempt of 1, a new run starts at 2; ending at 3 means attempt 2 failed first.
  const bool failedBefore =
      end.attempt > firstOfRun || (known != units_.end() && !Verified(known->second.Last()));
  // A recovered unit stays recovered through later verified runs.
  const bool recoveredBefore = known != units_.end() && known->second.recovered;
  units_[unit] = UnitRuns{end.status, end.interrupted, Verified(end) && (failedBefore || recoveredBefore), end.attempt};
  int& next = nextAttempt_[unit];
  next = std::max(next, end.attempt + 1);
}

int StationTally::FirstAttempt(const std::string& unit) {
  std::lock_guard<std::mutex> lock(mutex_);
  int& next = nextAttempt_[unit];
  next = std::max(next, 1);
  // Reserved at once, so a run beginning before this one ends gets another number.
  return next++;
}

StationCounts StationTally::Counts() const {
  StationCounts counts;
  // Every result word gets an entry, even at zero.
  for (const char* word : kResultWords) counts.units[word] = counts.runs[word] = 0;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [word, count] : runs_) counts.runs[word] = count;
  for (const auto& [unit, runs] : units_) {
    ++counts.units[ResultWord(runs.Last())];
    if (runs.recovered) ++counts.recovered;
  }
  return counts;
}

void StationTally::AddLastRuns(Tally& tally) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [unit, runs] : units_) tally.Add(runs.Last());
}

}  // namespace kqcli
