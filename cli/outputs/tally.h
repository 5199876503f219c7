#pragma once
// The units of a run counted by result, the exit status of several, and
// the summary table that ends a run of several units for people.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cli/job/unit_end.h"

namespace kqcli {

class Tally {
 public:
  // Safe from several threads.
  void Add(const UnitEnd& end);
  // Every result word ("verified", "failed", ...) with its count, 0 included.
  std::map<std::string, int> Counts() const;
  // 0 when every unit verified, else the worst of their statuses: an error
  // (any status outside 0 to 3 too) before programming not taken before
  // --check's build current; 1 for no unit at all.
  int ExitStatus() const;

 private:
  // What the counts and the status need of each end: a station adds one
  // per unit for a whole shift, so not the end itself.
  struct Counted {
    const char* word;  // its result word
    int status;
  };
  mutable std::mutex mutex_;
  std::vector<Counted> ends_;
};

// The exit status of several units' statuses, as above.
int RackExitStatus(const std::vector<int>& statuses);

// A run's time for people: short ones (a --check) in milliseconds, so that
// they do not all read 0.0 s.
std::string TimeText(double seconds);

// The summary table: unit, variant, build before, result, time, reason;
// device strings escaped and bounded.
std::string SummaryText(const std::vector<EndedUnit>& rows);

}  // namespace kqcli
