#pragma once
// What the station's page and API show: a tile for each unit attached now
// (where it is, what it is, its phase and progress, and once it has ended
// its result, reason and what to do, until it is unplugged), the shift so
// far (units by result, yield, units per hour, the median update time), the
// finished runs, and the numbers for monitoring. The station tells it of
// bridges that come and go, each unit job's listener of the run (from the
// job's one end value); the web server's threads read it. It changes
// nothing of the station.
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/job/unit_end.h"
#include "cli/outputs/tally.h"
#include "cli/serve/station_metrics.h"
#include "cli/units/unit_list.h"
#include "engine/update_status.h"

namespace kqcli::serve {

class StationBoard {
 public:
  // The finished runs kept for the API, and the verified ones the median is of.
  static constexpr size_t kRunsKept = 500;
  static constexpr size_t kTimesKept = 1000;

  // runId: the run id of the audit lines (and of the runs the API shows).
  explicit StationBoard(std::string runId);

  // A unit taken for a run; the number its job's listener names it by.
  int Attached(const UnitEntry& unit);
  // A unit not taken (reason: why); shown until it is unplugged.
  void Skipped(const UnitEntry& unit, const std::string& reason);
  // A bridge unplugged: its tile goes, once its run has ended.
  void Gone(const platform::UsbBridge& bridge);

  // From the job of tile id, on its thread (or an interruption's).
  void Began(int id, const UnitEntry& unit);
  void Changed(int id, const UpdateProgress& progress);
  void Finished(int id, const UnitEntry& unit, const UnitEnd& end);

  // GET /api/v1/units: the station, its shift and its tiles.
  nlohmann::json Units() const;
  // GET /api/v1/runs: the last `limit` finished runs, oldest first, each as
  // its audit line has it; a JSON array.
  std::string Runs(size_t limit) const;
  StationMetrics Metrics() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Tile {
    UnitEntry unit;
    std::string state = "waiting";  // running, finished, skipped
    std::string skipReason;
    UpdatePhase phase = UpdatePhase::None;
    int percent = 0;
    int attempt = 0;
    Clock::time_point began = Clock::now();
    bool ended = false;
    bool unplugged = false;
    UnitEnd end;
  };
  nlohmann::json TileObject(int id, const Tile& tile, Clock::time_point now) const;
  nlohmann::json Shift(Clock::time_point now) const;
  void Recount();

  const std::string runId_;
  const std::string host_;
  const Clock::time_point started_ = Clock::now();
  const std::string startedText_;
  mutable std::mutex mutex_;
  std::map<int, Tile> tiles_;
  int next_ = 1;
  Tally tally_;                     // the units' final ends
  std::deque<double> verifiedTimes_;
  std::deque<std::string> runs_;    // audit objects, one JSON text each
  StationMetrics metrics_;
};

}  // namespace kqcli::serve
