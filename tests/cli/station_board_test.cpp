// What the station's page, API and metrics show, fed as a station feeds
// them: units attached, their jobs' progress and ends (an attempt run
// again, a failure, a unit unplugged while it ran), a unit skipped.
#include "cli/serve/station_board.h"

#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "product/unit_variants.h"

namespace {

using kqcli::UnitEnd;
using kqcli::UnitEntry;
using kqcli::serve::StationBoard;
using nlohmann::json;

UnitEntry Unit(const std::string& serial, const std::string& bus, int tty) {
  UnitEntry unit;
  unit.variant = &kVariantFerro;
  unit.bridge.vid = UNIT_VID;
  unit.bridge.pid = kVariantFerro.productId;
  unit.bridge.serial = serial;
  unit.bridge.busPath = bus;
  unit.bridge.devicePath = "/dev/ttyUSB" + std::to_string(tty);
  unit.label = serial;
  return unit;
}

UnitEnd End(int status, UpdatePhase phase, double seconds) {
  UnitEnd end;
  end.status = status;
  end.phase = phase;
  end.seconds = seconds;
  end.outcome.result = status == 0 ? UpdateResult::Verified : UpdateResult::Failed;
  return end;
}

const json* TileOf(const json& units, const std::string& unit) {
  for (const json& tile : units["units"]) {
    if (tile["unit"] == unit) return &tile;
  }
  return nullptr;
}

// Every sample line of the exposition, by its name and labels.
std::map<std::string, std::string> Samples(const std::string& text) {
  std::map<std::string, std::string> samples;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t blank = line.rfind(' ');
    samples[line.substr(0, blank)] = line.substr(blank + 1);
  }
  return samples;
}

TEST(StationBoard, TilesShiftRunsAndMetricsFollowTheUnits) {
  StationBoard board("run-1");
  const UnitEntry a = Unit("UNIT-A", "1-2", 0);
  const UnitEntry b = Unit("<img src=x onerror=alert(1)>", "1-3", 1);
  const int tileA = board.Attached(a);
  const int tileB = board.Attached(b);
  board.Began(tileA, a);
  board.Began(tileB, b);
  UpdateProgress progress;
  progress.phase = UpdatePhase::Program;
  progress.wordsDone = 50;
  progress.wordsTotal = 200;
  board.Changed(tileA, progress);

  json units = board.Units();
  ASSERT_NE(TileOf(units, "UNIT-A"), nullptr);
  const json& running = *TileOf(units, "UNIT-A");
  EXPECT_EQ(running["state"], "running");
  EXPECT_EQ(running["phase"], "program");
  EXPECT_EQ(running["percent"], 25);
  EXPECT_EQ(running["attempt"], 1);
  EXPECT_EQ(running["bus_path"], "1-2");
  EXPECT_EQ(running["path"], "/dev/ttyUSB0");
  EXPECT_EQ(running["variant"], "ferro");
  EXPECT_TRUE(running["end"].is_null());
  EXPECT_EQ(board.Metrics().running, 2);
  EXPECT_EQ(board.Metrics().attached, 2);

  // A's first attempt fails on the line and runs again, then verifies.
  UnitEnd retried = End(1, UpdatePhase::Erase, 1.5);
  retried.retried = true;
  retried.error = "*** Error (SER) *** : TIMEOUT during data reception ";
  board.Finished(tileA, a, retried);
  board.Began(tileA, a);
  EXPECT_EQ((*TileOf(board.Units(), "UNIT-A"))["attempt"], 2);
  board.Finished(tileA, a, End(0, UpdatePhase::Verify, 48.0));
  // B is refused while it is programmed.
  UnitEnd refused = End(1, UpdatePhase::Program, 12.0);
  refused.outcome.cause = FailureCause::Refused;
  refused.error = "*** Error (OKQ) *** : Risc cmd NACK response recieved ***";
  refused.flashIncomplete = true;
  refused.finishCommand = "kq-flash-cli --serial '<img src=x onerror=alert(1)>' --yes";
  board.Finished(tileB, b, refused);
  // C sits on a port the station does not take.
  board.Skipped(Unit("UNIT-C", "1-4", 2), "on USB port 1-4, which --usb-path does not name");

  units = board.Units();
  EXPECT_EQ(units["version"], 2);
  EXPECT_EQ(units["station"]["run_id"], "run-1");
  ASSERT_EQ(units["units"].size(), 3u);
  const json& verified = *TileOf(units, "UNIT-A");
  EXPECT_EQ(verified["state"], "finished");
  EXPECT_EQ(verified["end"]["result"], "verified");
  EXPECT_EQ(verified["end"]["seconds"], 48.0);
  EXPECT_TRUE(verified["end"]["what_to_do"].is_null());
  const json* failed = TileOf(units, "<img src=x onerror=alert(1)>");
  ASSERT_NE(failed, nullptr) << "the markup serial number is the exact text, escaped by JSON alone";
  EXPECT_EQ((*failed)["serial"], "<img src=x onerror=alert(1)>");
  EXPECT_EQ((*failed)["end"]["result"], "failed");
  EXPECT_EQ((*failed)["end"]["reason"],
            "flash incomplete: *** Error (OKQ) *** : Risc cmd NACK response recieved ***");
  EXPECT_EQ((*failed)["end"]["what_to_do"], "keep it powered, unplug it and plug it in again: the station updates it");
  EXPECT_EQ((*TileOf(units, "UNIT-C"))["state"], "skipped");
  EXPECT_EQ((*TileOf(units, "UNIT-C"))["skip_reason"], "on USB port 1-4, which --usb-path does not name");

  const json& shift = units["shift"];
  EXPECT_EQ(shift["verified"], 1);
  EXPECT_EQ(shift["failed"], 1);
  EXPECT_EQ(shift["units"], 2) << "an attempt run again is no unit of its own";
  EXPECT_EQ(shift["yield"], 0.5);
  EXPECT_EQ(shift["median_seconds"], 48.0);
  EXPECT_GT(shift["units_per_hour"].get<double>(), 0.0);

  // Every attempt is a run, as in the audit file, each its audit line's object.
  const json runs = json::parse(board.Runs(StationBoard::kRunsKept));
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0]["result"], "failed");
  EXPECT_EQ(runs[0]["retry"], true);
  EXPECT_EQ(runs[1]["result"], "verified");
  EXPECT_EQ(runs[1]["run_id"], "run-1");
  EXPECT_EQ(runs[2]["serial"], "<img src=x onerror=alert(1)>");
  EXPECT_EQ(json::parse(board.Runs(1)).size(), 1u);
  EXPECT_EQ(json::parse(board.Runs(1))[0]["serial"], runs[2]["serial"]);

  const auto samples = Samples(MetricsText(board.Metrics()));
  EXPECT_EQ(samples.at("kq_flash_unit_runs_total{result=\"verified\",variant=\"ferro\"}"), "1");
  EXPECT_EQ(samples.at("kq_flash_unit_runs_total{result=\"failed\",variant=\"ferro\"}"), "2");
  EXPECT_EQ(samples.at("kq_flash_unit_runs_total{result=\"failed\",variant=\"lumen\"}"), "0");
  EXPECT_EQ(samples.at("kq_flash_unit_failures_total{phase=\"erase\"}"), "1");
  EXPECT_EQ(samples.at("kq_flash_unit_failures_total{phase=\"program\"}"), "1");
  EXPECT_EQ(samples.at("kq_flash_unit_failures_total{phase=\"verify\"}"), "0");
  EXPECT_EQ(samples.at("kq_flash_unit_retries_total"), "1");
  EXPECT_EQ(samples.at("kq_flash_update_duration_seconds_bucket{le=\"1\"}"), "0");
  EXPECT_EQ(samples.at("kq_flash_update_duration_seconds_bucket{le=\"2\"}"), "1");
  EXPECT_EQ(samples.at("kq_flash_update_duration_seconds_bucket{le=\"15\"}"), "2");
  EXPECT_EQ(samples.at("kq_flash_update_duration_seconds_bucket{le=\"60\"}"), "3");
  EXPECT_EQ(samples.at("kq_flash_update_duration_seconds_bucket{le=\"+Inf\"}"), "3");
  EXPECT_EQ(samples.at("kq_flash_update_duration_seconds_count"), "3");
  EXPECT_EQ(samples.at("kq_flash_update_duration_seconds_sum"), "61.5");
  EXPECT_EQ(samples.at("kq_flash_units_attached"), "3");
  EXPECT_EQ(samples.at("kq_flash_units_running"), "0");
  EXPECT_GT(std::stod(samples.at("kq_flash_station_start_time_seconds")), 1.6e9);

  // Unplugged, a finished unit's tile goes; a skipped one's too.
  board.Gone(a.bridge);
  board.Gone(Unit("UNIT-C", "1-4", 2).bridge);
  units = board.Units();
  EXPECT_EQ(TileOf(units, "UNIT-A"), nullptr);
  EXPECT_EQ(TileOf(units, "UNIT-C"), nullptr);
  EXPECT_NE(TileOf(units, "<img src=x onerror=alert(1)>"), nullptr);
  EXPECT_EQ(board.Metrics().attached, 1);
}

// A unit unplugged while it runs keeps its tile, marked, until its run has
// ended; then the tile goes and the run is counted.
TEST(StationBoard, AUnitUnpluggedWhileItRunsGoesOnceItsRunHasEnded) {
  StationBoard board("run-2");
  const UnitEntry a = Unit("UNIT-A", "1-2", 0);
  const int tile = board.Attached(a);
  board.Began(tile, a);
  board.Gone(a.bridge);
  json units = board.Units();
  ASSERT_EQ(units["units"].size(), 1u);
  EXPECT_EQ(units["units"][0]["unplugged"], true);
  EXPECT_EQ(board.Metrics().attached, 0);
  EXPECT_EQ(board.Metrics().running, 1);
  UnitEnd removed = End(1, UpdatePhase::Program, 3.0);
  removed.removed = removed.flashIncomplete = true;
  removed.error = "removed during programming: the flash is incomplete";
  board.Finished(tile, a, removed);
  units = board.Units();
  EXPECT_TRUE(units["units"].empty());
  EXPECT_EQ(units["shift"]["failed"], 1);
  EXPECT_EQ(json::parse(board.Runs(50))[0]["error"], "removed during programming: the flash is incomplete");
  // The runs kept are the last ones.
  for (size_t i = 0; i < StationBoard::kRunsKept + 5; ++i) board.Finished(99, a, End(0, UpdatePhase::Verify, 1.0));
  EXPECT_EQ(json::parse(board.Runs(StationBoard::kRunsKept)).size(), StationBoard::kRunsKept);
}

}  // namespace
