#pragma once
// What a station counts: every run, and every unit by its last run, so
// that a unit that failed and was then finished on re-plug counts as
// verified. A unit is known by its label (its serial number, with the bus
// path where others share it). Safe from several threads.
#include <map>
#include <mutex>
#include <string>

#include "cli/job/unit_end.h"
#include "cli/outputs/tally.h"

namespace kqcli {

struct StationCounts {
  std::map<std::string, int> units;  // by the result word of each unit's last run
  int recovered = 0;                 // verified after a failed attempt or run
  std::map<std::string, int> runs;   // by result word
};

class StationTally {
 public:
  // A run's end (not an attempt that is run again).
  void Add(const std::string& unit, const UnitEnd& end);
  // The first attempt's number for a run of the unit that begins now: one
  // past every attempt of the unit so far, begun or ended.
  int FirstAttempt(const std::string& unit);
  StationCounts Counts() const;
  // Each unit's last run, for the station's status and its last event.
  void AddLastRuns(Tally& tally) const;

 private:
  // A unit's last run as far as the counts need it: a station keeps one
  // for every unit of its shift, so not the whole end.
  struct UnitRuns {
    int status = kExitError;
    bool interrupted = false;
    bool recovered = false;  // the last verified after one that did not
    int attempt = 0;         // the last run's last attempt
    UnitEnd Last() const;
  };
  mutable std::mutex mutex_;
  std::map<std::string, UnitRuns> units_;
  std::map<std::string, int> runs_;
  std::map<std::string, int> nextAttempt_;
};

}  // namespace kqcli
