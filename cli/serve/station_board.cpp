/*
 * Keeps a live picture of the station in memory under one mutex, and turns it into JSON and
 * numbers on request. A unit gets a tile and an id from Attached; its job then reports under that
 * id through Began, Changed and Finished, with Began again for each further attempt. Finished
 * feeds the counters, the run list and the shift's tally, and a tile goes once its bridge is
 * unplugged and its run is over. The public methods take the lock, so the private helpers expect
 * it held and must not take it again.
 */
#include "cli/serve/station_board.h"

#include <algorithm>

#include "cli/outputs/json_events.h"
#include "cli/outputs/station_advice.h"
#include "platform/machine_name.h"
#include "platform/utc_time.h"

namespace kqcli::serve {
namespace {

using nlohmann::json;

// One decimal, for values of 0 or more: 12.36 becomes 123.6, then 124.1, is cut to 124 and gives
// 12.4.
double Rounded(double seconds) { return static_cast<double>(static_cast<int64_t>(seconds * 10.0 + 0.5)) / 10.0; }

double UnixNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

json TextOrNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

// Takes a copy, so sorting leaves the caller's order alone. values must not be empty, or middle -
// 1 would wrap around; 10, 20, 40, 50 give 30.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

StationBoard::StationBoard(std::string runId)
    : runId_(std::move(runId)), host_(platform::MachineName()), startedText_(platform::UtcTimeText()) {
  metrics_.startTime = UnixNow();
}

// Ids only count up and are not used again, so a late call for an erased tile finds nothing
// instead of another unit's tile.
int StationBoard::Attached(const UnitEntry& unit) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int id = next_++;
  tiles_[id].unit = unit;
  Recount();
  return id;
}

void StationBoard::Skipped(const UnitEntry& unit, const std::string& reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  Tile& tile = tiles_[next_++];
  tile.unit = unit;
  tile.state = "skipped";
  tile.skipReason = reason;
  Recount();
}

void StationBoard::Gone(const platform::UsbBridge& bridge) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = tiles_.begin(); it != tiles_.end();) {
    Tile& tile = it->second;
    if (tile.unplugged || !platform::SameBridge(tile.unit.bridge, bridge)) {
      ++it;
      continue;
    }
    tile.unplugged = true;
    // A unit that runs keeps its tile until its run has ended.
    it = tile.state == "running" || tile.state == "waiting" ? std::next(it) : tiles_.erase(it);
  }
  Recount();
}

void StationBoard::Began(int id, const UnitEntry& unit) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = tiles_.find(id);
  if (found == tiles_.end()) return;
  Tile& tile = found->second;
  // An entry without a variant would wipe out what the tile already knows of its unit.
  if (unit.variant != nullptr) tile.unit = unit;
  tile.state = "running";
  tile.phase = UpdatePhase::None;
  tile.percent = 0;
  ++tile.attempt;
  Recount();
}

void StationBoard::Changed(int id, const UpdateProgress& progress) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = tiles_.find(id);
  if (found == tiles_.end()) return;
  // A report without a phase leaves the last known one on the tile.
  if (progress.phase != UpdatePhase::None) found->second.phase = progress.phase;
  found->second.percent = Percent(progress);
}

void StationBoard::Finished(int id, const UnitEntry& unit, const UnitEnd& end) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Runs before the retry check below, so each attempt is counted and listed, not just a unit's
  // last one.
  if (unit.variant != nullptr) {
    metrics_.Count(unit, end);
    runs_.push_back(AuditObject(unit, end, {platform::UtcTimeText(), host_, runId_}).dump(-1, ' ', true,
                                                                                          json::error_handler_t::strict));
    if (runs_.size() > kRunsKept) runs_.pop_front();
  }
  const auto found = tiles_.find(id);
  // A retried end stays out of the tally, so a unit counts once in the shift however many attempts
  // it took. The tile's state stays as it was, so no recount is needed.
  if (end.retried) {
    if (found != tiles_.end()) found->second.end = end;  // another attempt follows
    return;
  }
  tally_.Add(end);
  if (end.status == kExitVerified && !end.interrupted) {
    verifiedTimes_.push_back(end.seconds);
    if (verifiedTimes_.size() > kTimesKept) verifiedTimes_.pop_front();
  }
  // The tally and the times above hold even for a unit whose tile is gone.
  if (found == tiles_.end()) return;
  if (found->second.unplugged) {
    tiles_.erase(found);
  } else {
    found->second.state = "finished";
    found->second.ended = true;
    found->second.end = end;
  }
  Recount();
}

// Counts afresh from the tiles, so the gauges cannot drift; call it after any change to a tile's
// state, its unplugged flag or the map itself.
void StationBoard::Recount() {
  metrics_.attached = 0;
  metrics_.running = 0;
  for (const auto& [id, tile] : tiles_) {
    if (!tile.unplugged) ++metrics_.attached;
    if (tile.state == "running") ++metrics_.running;
  }
}

json StationBoard::TileObject(int id, const Tile& tile, Clock::time_point now) const {
  json object = tile.unit.variant != nullptr ? UnitObject(tile.unit) : json::object();
  object["id"] = id;
  PutDeviceText(object, "unit", tile.unit.label);
  object["state"] = tile.state;
  object["unplugged"] = tile.unplugged;
  object["attempt"] = tile.attempt;
  object["phase"] = tile.phase == UpdatePhase::None ? json(nullptr) : json(PhaseWord(tile.phase));
  object["percent"] = tile.percent;
  object["seconds"] = Rounded(std::chrono::duration<double>(now - tile.began).count());
  object["skip_reason"] = TextOrNull(tile.skipReason);
  json result = nullptr;
  // Tests ended and not the state of end: a retried attempt fills end too, but must not show as
  // the unit's result.
  if (tile.ended) {
    const UnitEnd& end = tile.end;
    result = {{"result", ResultWord(end)},
              {"exit_code", end.status},
              {"seconds", Rounded(end.seconds)},
              {"reason", TextOrNull(ReasonText(end, 0))},
              {"what_to_do", TextOrNull(StationAdvice(end))},
              {"flash_incomplete", end.flashIncomplete}};
    PutDeviceText(result, "error", end.ErrorWords());
    PutDeviceText(result, "finish_command", end.finishCommand);
    // Replaces the running time, which would otherwise go on growing after the end.
    object["seconds"] = Rounded(end.seconds);
  }
  object["end"] = result;
  return object;
}

json StationBoard::Shift(Clock::time_point now) const {
  json shift = json::object();
  int units = 0;
  for (const auto& [word, count] : tally_.Counts()) {
    shift[word] = count;
    units += count;
  }
  shift["units"] = units;
  // Counts() must hold both words even at 0: a missing one would be created here as null, and
  // get<int>() would throw.
  const int judged = shift["verified"].get<int>() + shift["failed"].get<int>();
  // Other results count in units but not here: 9 verified, 1 failed and 2 others give 0.9.
  shift["yield"] = judged == 0 ? json(nullptr) : json(static_cast<double>(shift["verified"].get<int>()) / judged);
  const double hours = std::chrono::duration<double>(now - started_).count() / 3600.0;
  shift["units_per_hour"] = hours <= 0 ? 0.0 : Rounded(units / hours);
  shift["median_seconds"] = verifiedTimes_.empty()
                                ? json(nullptr)
                                : json(Rounded(Median({verifiedTimes_.begin(), verifiedTimes_.end()})));
  return shift;
}

json StationBoard::Units() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // One instant for all tiles and the shift, so their times agree within a reply.
  const Clock::time_point now = Clock::now();
  json units = json::array();
  for (const auto& [id, tile] : tiles_) units.push_back(TileObject(id, tile, now));
  json station = {{"run_id", runId_}, {"started", startedText_}};
  PutDeviceText(station, "host", host_);
  return {{"version", kJsonVersion}, {"station", station}, {"shift", Shift(now)}, {"units", units}};
}

std::string StationBoard::Runs(size_t limit) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string text = "[";
  // The comparison keeps the subtraction from wrapping: 500 runs and a limit of 3 start at 497, a
  // limit of 0 gives an empty array.
  const size_t first = runs_.size() > limit ? runs_.size() - limit : 0;
  for (size_t i = first; i < runs_.size(); ++i) text += (i == first ? "" : ",") + runs_[i];
  return text + "]\n";
}

// Returns a copy, so the text can be built from it without holding the lock.
StationMetrics StationBoard::Metrics() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return metrics_;
}

}  // namespace kqcli::serve
