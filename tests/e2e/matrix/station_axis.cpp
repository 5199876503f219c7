// The station axis of the fault matrix: kq-flash-cli --watch on a mocked
// USB device tree (umockdev), each bridge leading to a real kq-unit-sim. One
// unit's bridge is pulled out in a phase of its update (its simulator ends,
// so its line dies, then the system tells of the removal), alone or while
// two other units update beside it. Per case:
//   - the pulled unit fails (never "verified") with "removed during ..." and
//     the phase it was in; where the flash was being erased or written it is
//     said incomplete and its finish_action is to plug it in again;
//   - its end comes within the line's time-outs after the pull, and it is
//     not run again (the station has --retry for the others' late replies);
//   - the other units verify, their flash holding the image;
//   - plugged in again (a new simulator on its flash, as after a power
//     cycle), the unit is updated and verified.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sstream>
#include <string>
#include <vector>

#include "axes.h"
#include "product/unit_variants.h"
#include "tests/support/mock_bridge.h"
#include "testkit/cli_process.h"
#include "testkit/sim_process.h"
#include "testkit/temp_dir.h"
#include "testkit/update_checks.h"

namespace {

using Clock = std::chrono::steady_clock;
using kqtest::Bridge;
using matrix::Attempt;
using nlohmann::json;

constexpr int kUpdateMs = 120000;  // a whole update, generous for a busy machine
constexpr int kStartMs = 20000;
constexpr int kStopMs = 20000;
// Once its line died, a unit's run ends within the ready bit's 2.5 s and the
// read time-out of the longest reply (100 + 65 x 11 ms), then the close's
// 0.5 s; a busy machine gets 5 s of room.
constexpr long kEndAfterPullMs = 2500 + 815 + 500 + 5000;
// How often the phase of the unit to pull is looked at.
constexpr int kLookMs = 2;

const char kPlugAgain[] = "plug it in again: the station updates it";

const Bridge kPulled{"1-2", UNIT_VID, kVariantFerro.productId, "UNIT-A", 0};
const Bridge kOthers[] = {{"1-3", UNIT_VID, kVariantFerro.productId, "UNIT-B", 1},
                          {"1-4", UNIT_VID, kVariantFerro.productId, "UNIT-C", 2}};

struct StationPhase {
  const char* word;    // as the events name it
  const char* during;  // as the reason names it
  bool writesFlash;
};
const StationPhase kPhases[] = {
    {"check", "the check", false},
    {"erase", "erase", true},
    {"program", "programming", true},
    {"verify", "verification", false},
};

// Every phase at least once, alone and with others running at least once.
struct Pick {
  const char* phase;
  bool others;
};
const Pick kSelection[] = {{"check", false}, {"erase", true}, {"program", false}, {"verify", true}};

std::vector<std::string> BlankUnit(const std::string& state) {
  return {"--variant", "ferro", "--flash", "blank", "--build", "12", "--state", state};
}

std::vector<json> Events(const std::string& out, const std::string& name) {
  std::vector<json> found;
  std::istringstream in(out.substr(0, out.rfind('\n') + 1));
  for (std::string line; std::getline(in, line);) {
    if (!json::accept(line)) continue;
    const json event = json::parse(line);
    if (event.value("event", "") == name) found.push_back(event);
  }
  return found;
}

std::vector<json> EventsOf(const std::string& out, const std::string& name, const char* unit) {
  std::vector<json> found;
  for (const json& e : Events(out, name)) {
    if (e.value("unit", "") == unit) found.push_back(e);
  }
  return found;
}

// The unit's ends, without the attempts that failed on the line and ran again.
std::vector<json> EndsOf(const std::string& out, const char* unit) {
  std::vector<json> ends;
  for (const json& e : EventsOf(out, "unit_finished", unit)) {
    if (!e.value("retry", false)) ends.push_back(e);
  }
  return ends;
}

// A station of variant A with --yes on its own bed, its events on stdout.
class Station {
 public:
  bool Start(const std::string& audit, std::string* error) {
    if (!bed.Start({}, *error)) return false;
    // A reply late on a busy machine with three units running is not the
    // fault under test: such a run goes again; a removal never does.
    const std::vector<std::string> args = {"--watch", "--variant", "ferro", "--yes", "--json", "--retry", "2",
                                           "--log", audit};
    if (!kqtest::StartCli(cli, args, kqtest::SpawnOptions{}, *error)) return false;
    if (!cli.WaitUntil([this] { return cli.Err().find("station: updating every") != std::string::npos; }, kStartMs)) {
      *error = "the station did not start:" + kqtest::Tail(cli.Err(), 3);
      return false;
    }
    return true;
  }
  bool Plug(const Bridge& bridge, const kqtest::SimProcess& sim, std::string* error) {
    return bed.Add(bridge, sim.Path(), *error);
  }
  // The line dies, then the system tells of the removal.
  bool Pull(const Bridge& bridge, kqtest::SimProcess& sim, std::string* error) {
    if (!sim.Stop(error)) return false;
    return bed.Remove(bridge, *error);
  }
  // Until the unit has ended count times; false when it has not in time.
  bool Finished(const char* unit, size_t count) {
    return cli.WaitUntil([&] { return EndsOf(cli.Out(), unit).size() >= count; }, kUpdateMs);
  }
  // Ends it as an operator does; its exit status, -1 when it did not end.
  int Stop() {
    cli.Signal(SIGINT);
    return cli.Wait(kStopMs) ? cli.ExitCode() : -1;
  }

  kqtest::BridgeBed bed;
  kqtest::ChildProcess cli;
};

// Waits, looking often, until the unit reports progress in the phase (for
// the check: until its first frame came, the unit's log no longer empty).
bool ReachPhase(Station& station, const StationPhase& phase, const std::string& unitLog) {
  // Each whole line is looked at once: with three units the output grows
  // fast, and reading it all again at every look could outlast a phase.
  size_t seen = 0;
  bool found = false;
  const auto reached = [&] {
    if (std::string(phase.word) == "check") return !kqtest::ReadFile(unitLog).empty();
    const std::string& out = station.cli.Out();
    for (size_t end = out.find('\n', seen); !found && end != std::string::npos; end = out.find('\n', seen)) {
      const std::string line = out.substr(seen, end - seen);
      seen = end + 1;
      if (!json::accept(line)) continue;
      const json e = json::parse(line);
      found = e.value("event", "") == "progress" && e.value("unit", "") == kPulled.serial &&
              e.value("phase", "") == phase.word;
    }
    return found;
  };
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kUpdateMs);
  while (Clock::now() < deadline) {
    if (station.cli.WaitUntil(reached, kLookMs)) return true;
    if (station.cli.Ended()) return false;
  }
  return false;
}

// What the pulled unit's end says: empty when it is the removal's in that phase.
std::string CheckRemoval(const json& end, const StationPhase& phase) {
  const std::string error = std::string("removed during ") + phase.during +
                            (phase.writesFlash ? ": the flash is incomplete" : "");
  if (end.value("result", "") != "failed") return "result " + end.value("result", json()).dump() + ", not failed";
  if (end.value("error", json()) != error) return "error " + end.value("error", json()).dump() + ", not \"" + error + "\"";
  if (end.value("phase", "") != phase.word) return "phase " + end.value("phase", json()).dump();
  if (end.value("flash_incomplete", false) != phase.writesFlash) return "flash_incomplete wrong";
  const json action = phase.writesFlash ? json(kPlugAgain) : json(nullptr);
  if (end.value("finish_action", json()) != action) return "finish_action " + end.value("finish_action", json()).dump();
  return "";
}

// The unit's last end: verified with its flash holding the image.
std::string CheckVerified(const std::string& out, const Bridge& bridge, const std::string& state) {
  const std::vector<json> ends = EndsOf(out, bridge.serial);
  if (ends.empty()) return std::string(bridge.serial) + " never ended";
  if (ends.back().value("result", "") != "verified") {
    return std::string(bridge.serial) + " did not verify: " + ends.back().value("error", json()).dump();
  }
  std::string why;
  if (!kqtest::FlashHoldsTheImage(state, &why)) return std::string(bridge.serial) + " verified but " + why;
  return "";
}

Attempt RunCase(const StationPhase& phase, bool others) {
  kqtest::TempDir dir;
  Attempt result;
  Station station;
  if (!station.Start(dir.File("audit.jsonl"), &result.failure)) return result;
  // The pulled unit's ready bit a little late on every command: each phase
  // lasts long enough to be caught.
  const std::string state = dir.File("a.state");
  std::vector<std::string> slow = BlankUnit(state);
  slow.insert(slow.end(), {"--ready-delay", "2", "--log", dir.File("a.log")});
  kqtest::SimProcess pulled;
  if (!pulled.Start(slow, result.failure)) return result;
  std::vector<std::unique_ptr<kqtest::SimProcess>> beside;
  for (size_t i = 0; others && i < std::size(kOthers); ++i) {
    beside.push_back(std::make_unique<kqtest::SimProcess>());
    if (!beside.back()->Start(BlankUnit(dir.File(std::string(kOthers[i].serial) + ".state")), result.failure) ||
        !station.Plug(kOthers[i], *beside.back(), &result.failure)) {
      return result;
    }
  }
  if (!station.Plug(kPulled, pulled, &result.failure)) return result;
  if (!ReachPhase(station, phase, dir.File("a.log"))) {
    result.failure = std::string("the unit never reached ") + phase.word + kqtest::Tail(station.cli.Err(), 3);
    return result;
  }
  const Clock::time_point pulledAt = Clock::now();
  if (!station.Pull(kPulled, pulled, &result.failure)) return result;
  if (!station.Finished(kPulled.serial, 1)) {
    result.failure = "the pulled unit never ended" + kqtest::Tail(station.cli.Err(), 3);
    return result;
  }
  const long endMs = matrix::MillisSince(pulledAt);
  const json end = EndsOf(station.cli.Out(), kPulled.serial).front();
  result.summary = end.value("result", "?") + " in " + std::to_string(endMs) + " ms after the pull";
  // The unit may have passed into the next phase between the look and the
  // pull: the attempt did not hit its phase.
  result.reached = end.value("phase", "") == phase.word || end.value("result", "") == "verified";
  result.failure = CheckRemoval(end, phase);
  for (const json& e : EventsOf(station.cli.Out(), "unit_finished", kPulled.serial)) {
    const bool removed = e.value("error", json()).is_string() && e["error"].get<std::string>().rfind("removed", 0) == 0;
    if (result.failure.empty() && removed && e.value("retry", false)) result.failure = "the removed unit was run again";
  }
  if (!result.reached) return result;
  if (result.failure.empty() && endMs > kEndAfterPullMs) {
    result.failure = "ended " + std::to_string(endMs) + " ms after the pull, past " + std::to_string(kEndAfterPullMs);
  }
  for (size_t i = 0; result.failure.empty() && others && i < std::size(kOthers); ++i) {
    if (!station.Finished(kOthers[i].serial, 1)) {
      result.failure = std::string(kOthers[i].serial) + " never ended";
    } else {
      result.failure = CheckVerified(station.cli.Out(), kOthers[i], dir.File(std::string(kOthers[i].serial) + ".state"));
    }
  }
  if (!result.failure.empty()) {
    result.failure += kqtest::Tail(station.cli.Err(), 3);
    return result;
  }

  // Plugged in again, powered up afresh on the flash it was left with.
  kqtest::SimProcess again;
  if (!again.Start(BlankUnit(state), result.failure) || !station.Plug(kPulled, again, &result.failure)) return result;
  const Clock::time_point plugged = Clock::now();
  if (!station.Finished(kPulled.serial, 2)) {
    result.failure = "plugged in again, it never ended" + kqtest::Tail(station.cli.Err(), 3);
    return result;
  }
  result.summary += "; plugged again: " + EndsOf(station.cli.Out(), kPulled.serial).back().value("result", "?") +
                    " in " + std::to_string(matrix::MillisSince(plugged)) + " ms";
  result.failure = CheckVerified(station.cli.Out(), kPulled, state);
  const int status = station.Stop();
  // Every unit's last run verified: the station's status follows them.
  if (result.failure.empty() && status != 0) result.failure = "the station ended with " + std::to_string(status) + ", not 0";
  size_t lines = 0;
  for (const std::string& line : kqtest::Lines(kqtest::ReadFile(dir.File("audit.jsonl")))) {
    lines += json::accept(line) && !json::parse(line).value("retry", false) ? 1 : 0;
  }
  const size_t expected = 2 + (others ? std::size(kOthers) : 0);
  if (result.failure.empty() && lines != expected) {
    result.failure = "the audit holds " + std::to_string(lines) + " whole lines of ends, not " + std::to_string(expected);
  }
  if (!result.failure.empty()) result.failure += kqtest::Tail(station.cli.Err(), 3);
  return result;
}

}  // namespace

namespace matrix {

void RunStationAxis(bool full, MatrixRun& run) {
  for (const StationPhase& phase : kPhases) {
    for (const bool others : {false, true}) {
      const bool picked = std::any_of(std::begin(kSelection), std::end(kSelection), [&](const Pick& p) {
        return p.others == others && std::string(phase.word) == p.phase;
      });
      if (!full && !picked) continue;
      const std::string name = std::string("bridge pulled: ") + phase.word + (others ? ", two units beside" : ", alone");
      run.Case(name, [&] { return RunCase(phase, others); });
    }
  }
}

}  // namespace matrix
