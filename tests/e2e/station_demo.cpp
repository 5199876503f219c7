// A station to watch: kq-flash-cli --watch on a mocked USB device tree, its
// output straight on this terminal, while units served by kq-unit-sim are
// plugged in and pulled out as on a production line. Run it with
// scripts/station-demo.sh (under umockdev-wrapper).
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "product/unit_variants.h"
#include "tests/support/mock_bridge.h"
#include "testkit/cli_process.h"
#include "testkit/sim_process.h"
#include "testkit/temp_dir.h"

namespace {

using kqtest::Bridge;

constexpr int kWaitMs = 120000;

void Say(const std::string& text) {
  std::fprintf(stderr, "\n=== demo: %s\n\n", text.c_str());
  std::fflush(stderr);
}

size_t Lines(const std::string& path) {
  const std::string text = kqtest::ReadFile(path);
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

bool Until(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// A unit on the line: its bridge and the simulator behind it. Its flash
// and its exchanges stay in files, so that it can be plugged in again.
struct DemoUnit {
  Bridge bridge;
  std::string state, log;
  std::unique_ptr<kqtest::SimProcess> sim;

  bool Plug(kqtest::BridgeBed& bed, std::string& error) {
    sim = std::make_unique<kqtest::SimProcess>();
    // A ready bit a little late on every command: an update takes a few
    // seconds, enough to watch its progress.
    if (!sim->Start({"--variant", "ferro", "--flash", "blank", "--build", "12", "--ready-delay", "1", "--state",
                     state, "--log", log},
                    error)) {
      return false;
    }
    return bed.Add(bridge, sim->Path(), error);
  }
  // The line dies with the unplug; then the system tells of it.
  bool Pull(kqtest::BridgeBed& bed, std::string& error) {
    sim->Stop();
    return bed.Remove(bridge, error);
  }
};

// The station, its output straight on this terminal.
bool StartStation(kqtest::ChildProcess& station, const std::string& audit, std::string& error) {
  kqtest::SpawnOptions inherited;
  inherited.output = kqtest::SpawnOptions::Output::Inherited;
  return kqtest::StartCli(station, {"--watch", "--variant", "ferro", "--yes", "--log", audit}, inherited, error);
}

int Fail(const std::string& error, kqtest::ChildProcess* station) {
  std::fprintf(stderr, "station_demo: %s\n", error.c_str());
  if (station != nullptr) {
    station->Signal(SIGTERM);
    station->WaitForEnd(kWaitMs);
  }
  return 1;
}

}  // namespace

int main() {
  kqtest::TempDir dir;
  const std::string audit = dir.File("audit.jsonl");
  const Bridge bridges[] = {{"1-2", UNIT_VID, kVariantFerro.productId, "DEMO-1", 0},
                            {"1-3", UNIT_VID, kVariantFerro.productId, "DEMO-2", 1},
                            {"1-4", UNIT_VID, kVariantFerro.productId, "DEMO-3", 2}};
  std::vector<DemoUnit> units;
  for (const Bridge& bridge : bridges) {
    units.push_back({bridge, dir.File(std::string(bridge.serial) + ".state"),
                     dir.File(std::string(bridge.serial) + ".log"), nullptr});
  }
  kqtest::BridgeBed bed;
  std::string error;
  if (!bed.Start({}, error)) return Fail(error, nullptr);

  Say("DEMO-1 is plugged in before the station starts");
  if (!units[0].Plug(bed, error)) return Fail(error, nullptr);
  Say("kq-flash-cli --watch --variant ferro --yes --log audit.jsonl");
  kqtest::ChildProcess station;
  if (!StartStation(station, audit, error)) return Fail(error, nullptr);
  if (!Until([&] { return Lines(audit) >= 1; })) return Fail("DEMO-1 did not end", &station);

  Say("DEMO-2 and DEMO-3 are plugged in at once");
  if (!units[1].Plug(bed, error) || !units[2].Plug(bed, error)) return Fail(error, &station);
  // Past its erase and well into its image (about 1,300 exchanges each way).
  if (!Until([&] { return Lines(units[2].log) >= 2500; })) return Fail("DEMO-3 was not programmed", &station);
  Say("DEMO-3 is pulled out while it is programmed; DEMO-2 carries on");
  if (!units[2].Pull(bed, error)) return Fail(error, &station);
  if (!Until([&] { return Lines(audit) >= 3; })) return Fail("DEMO-2 and DEMO-3 did not end", &station);

  Say("DEMO-3 is plugged in again: the station finishes it");
  if (!units[2].Plug(bed, error)) return Fail(error, &station);
  if (!Until([&] { return Lines(audit) >= 4; })) return Fail("DEMO-3 did not end", &station);

  Say("the units stay plugged and are not updated again; Ctrl-C (here SIGINT) ends the station");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  station.Signal(SIGINT);
  station.WaitForEnd(kWaitMs);
  const int code = station.ExitCode();
  Say("the station ended with status " + std::to_string(code) +
      " (1: a unit of its session failed, DEMO-3's first run); its audit file:");
  std::fputs(kqtest::ReadFile(audit).c_str(), stdout);
  return code == 1 ? 0 : 1;
}
