/*
 * Drives simulated USB units through a station process and watches what it reports. The caller
 * loops over Advance, Plug and Pump: Plug puts a unit on an idle lane, Advance pulls it when its
 * plan or its end says so, and Pump lets time pass. A reader thread turns the station's event
 * stream into found and finished notes under one mutex, and Advance frees a lane only on those
 * notes. StartStation must succeed before units are plugged, since it opens that stream.
 */
#include "tests/soak/shift.h"

#include <dirent.h>
#include <signal.h>

#include <fstream>
#include <utility>

#include "product/unit_variants.h"
#include "testkit/cli_process.h"
#include "testkit/http_client.h"

namespace soak {
namespace {

// Entries of a folder, "." and ".." left out; -1 when it cannot be read.
int Entries(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") ++count;
  }
  closedir(dir);
  return count;
}

int Between(std::mt19937_64& random, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(random);
}

// A fault of the simulated unit and the range of K it takes: a blank
// update is about 45,000 frames and 2,700 mailbox commands, and the link
// test ten cycles, so that a K drawn from the range may strike in any phase
// or, past the end, never.
struct Fault {
  const char* flag;
  int most;
};
const Fault kFaults[] = {
    {"--short-reply", 45000}, {"--nack", 3000},          {"--corrupt-reply", 45000}, {"--noise-byte", 45000},
    {"--repeat-reply", 45000}, {"--close-after", 45000}, {"--no-ack-after", 45000},  {"--wrong-echo", 10},
};

}  // namespace

bool ReadFigures(pid_t pid, ProcessFigures& figures, std::string& error) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream status(proc + "/status");
  // Stays -1 when the status has no VmRSS line, as for a process that has exited but was not
  // waited for; the check below then fails.
  figures.rssKb = -1;
  for (std::string line; std::getline(status, line);) {
    // stol skips the blanks and stops at the unit, so "VmRSS:   5120 kB" gives 5120.
    if (line.rfind("VmRSS:", 0) == 0) figures.rssKb = std::stol(line.substr(6));
    if (line.rfind("RssAnon:", 0) == 0) figures.anonKb = std::stol(line.substr(8));
  }
  figures.threads = Entries(proc + "/task");
  figures.fds = Entries(proc + "/fd");
  if (figures.rssKb < 0 || figures.threads < 0 || figures.fds < 0) {
    error = "cannot read " + proc;
    return false;
  }
  return true;
}

bool EventsReader::Open(uint16_t port, std::string& error) {
  // Joins the thread of an earlier stream first, so the flags below can be set without the lock.
  // Found and finished events are kept, so they add up over restarts of the station.
  Close();
  auto client = std::make_shared<kqtest::EventStreamClient>();
  if (!client->Open(port, "", error)) return false;
  stop_ = false;
  ended_ = false;
  thread_ = std::thread([this, client] {
    size_t seen = 0;
    while (true) {
      // Waits outside the lock, so that callers asking for events are not held up for these 50 ms.
      client->Pump(50);
      std::lock_guard<std::mutex> lock(mutex_);
      for (; seen < client->Events().size(); ++seen) {
        // parse would throw on text that is not JSON, and an exception leaving the thread would
        // end the whole test process.
        if (!json::accept(client->Events()[seen].data)) continue;
        const json event = json::parse(client->Events()[seen].data);
        const std::string name = event.value("event", "");
        if (name == "unit_found") found_[event.value("unit", "")] = true;
        if (name == "unit_finished") finished_.push_back(event);
        if (name == "run_finished") runFinished_ = true;
      }
      // Checked after the loop above has taken every event received, so whoever sees Ended also
      // sees the last events.
      if (client->Ended() || stop_) {
        ended_ = true;
        return;
      }
    }
  });
  return true;
}

void EventsReader::Close() {
  {
    // The lock is released before the join: the thread needs it to see stop_, and would otherwise
    // never finish.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  if (thread_.joinable()) thread_.join();
}

bool EventsReader::Found(const std::string& unit) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return found_.count(unit) != 0;
}

std::vector<json> EventsReader::Finished(const std::string& unit) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<json> ends;
  for (const json& event : finished_) {
    if (event.value("unit", "") == unit) ends.push_back(event);
  }
  return ends;
}

std::vector<json> EventsReader::AllFinished() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return finished_;
}

bool EventsReader::RunFinished() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return runFinished_;
}

bool EventsReader::Ended() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ended_;
}

UnitPlan CleanUnit() { return {{"--variant", "ferro", "--flash", "blank", "--build", "12"}, "blank", -1}; }

UnitPlan PlanUnit(std::mt19937_64& random) {
  UnitPlan plan = CleanUnit();
  // Of 100 equally likely draws, 0-19 leave the unit clean, 20-29 give it the current image, 30-64
  // a fault and 65-99 a pull.
  const int draw = Between(random, 0, 99);
  if (draw < 20) return plan;
  if (draw < 30) {
    plan.flags = {"--variant", "ferro", "--flash", "current", "--build", "13"};
    plan.what = "current";
  } else if (draw < 65) {
    // Both ends of Between are inclusive, hence the - 1. Index 1 with K 2950 gives "--nack 2950",
    // beyond the roughly 2,700 commands of a blank update.
    const Fault& fault = kFaults[Between(random, 0, std::size(kFaults) - 1)];
    const std::string k = std::to_string(Between(random, 1, fault.most));
    plan.flags.insert(plan.flags.end(), {fault.flag, k});
    plan.what = std::string(fault.flag) + " " + k;
  } else {
    plan.pullAfterMs = Between(random, 0, 2000);
    plan.what = "pulled " + std::to_string(plan.pullAfterMs) + " ms after found";
  }
  return plan;
}

kqtest::Bridge Lane::Bridge() const {
  return {usbPath.c_str(), UNIT_VID, kVariantFerro.productId, serial.c_str(), tty};
}

Shift::Shift(kqtest::BridgeBed& bed, std::mt19937_64& random, std::string folder, int lanes)
    : bed_(bed), random_(random), folder_(std::move(folder)), events_(std::make_unique<EventsReader>()) {
  for (int n = 0; n < lanes; ++n) {
    Lane lane;
    // Two lanes become 1-2 with tty 0 and 1-3 with tty 1.
    lane.usbPath = "1-" + std::to_string(n + 2);
    lane.tty = n;
    lanes_.push_back(std::move(lane));
  }
}

Shift::~Shift() {
  PullAll();
  events_->Close();
  if (StationRunning()) KillStation();
}

bool Shift::StartStation(const std::vector<std::string>& more, std::string& error) {
  // Port 0 lets the system choose a free port, which is read back from the station's error output
  // below.
  std::vector<std::string> args = {"--watch", "--variant", "ferro", "--yes",   "--quiet",          "--log",
                                   Audit(),   "--records", Records(), "--http", "127.0.0.1:0"};
  args.insert(args.end(), more.begin(), more.end());
  station_ = std::make_unique<kqtest::ChildProcess>();
  if (!kqtest::StartCli(*station_, args, kqtest::SpawnOptions{}, error)) return false;
  const bool said = station_->WaitUntil(
      [this] {
        return kqtest::PagePortSaid(station_->Err()) != 0 &&
               station_->Err().find("station: updating every") != std::string::npos;
      },
      kStartMs);
  if (!said) {
    error = "the station did not start: " + station_->Err();
    return false;
  }
  port_ = kqtest::PagePortSaid(station_->Err());
  return events_->Open(port_, error);
}

bool Shift::StopStation(int& status, std::string& error) {
  station_->Signal(SIGINT);
  if (!station_->Wait(kStartMs)) {
    error = "the station did not end within " + std::to_string(kStartMs) + " ms of SIGINT";
    return false;
  }
  status = station_->ExitCode();
  return true;
}

void Shift::KillStation() {
  station_->Signal(SIGKILL);
  // Waits for the process to go, so that its files are read only after its last write.
  station_->Wait(kStartMs);
}

bool Shift::Plug(Lane& lane, const std::string& serial, const UnitPlan& plan, std::string& error) {
  lane.serial = serial;
  lane.plan = plan;
  lane.pulled = false;
  lane.foundAt = {};
  lane.sim = std::make_unique<kqtest::SimProcess>();
  lane.pluggedAt = Clock::now();
  // The simulator starts first because the bridge is added with its path.
  return lane.sim->Start(lane.plan.flags, error) && bed_.Add(lane.Bridge(), lane.sim->Path(), error);
}

bool Shift::Pull(Lane& lane, std::string& error) {
  // Set before the removal, so a failed one is not tried again by Advance or PullAll.
  lane.pulled = true;
  lane.sim->Stop();
  return bed_.Remove(lane.Bridge(), error);
}

// Events are looked up by serial and never dropped, so each unit needs a serial of its own; a
// reused one would count as finished at once.
bool Shift::Advance(Lane& lane, std::string& error) {
  if (!lane.Busy()) return true;
  const Clock::time_point now = Clock::now();
  // The time Advance first saw the event, not when it came. With pullAfterMs 500 and foundAt at
  // 1000 ms, the pull comes at the first call from 1500 ms on.
  if (lane.foundAt == Clock::time_point{} && events_->Found(lane.serial)) lane.foundAt = now;
  const bool finished = !events_->Finished(lane.serial).empty();
  const bool due = lane.plan.pullAfterMs >= 0 && lane.foundAt != Clock::time_point{} &&
                   now - lane.foundAt >= std::chrono::milliseconds(lane.plan.pullAfterMs);
  if (!lane.pulled && (finished || due) && !Pull(lane, error)) return false;
  if (finished) {
    // Cleared only after Pull, which builds the bridge to remove from this serial. A unit pulled
    // mid-update keeps its lane busy until its unit_finished event arrives.
    lane.serial.clear();
    lane.sim.reset();
    return true;
  }
  if (now - lane.pluggedAt > std::chrono::milliseconds(kUnitMs)) {
    error = lane.serial + " (" + lane.plan.what + ") did not finish within " + std::to_string(kUnitMs) + " ms";
    return false;
  }
  return true;
}

void Shift::Pump(int waitMs) {
  // The condition is never true, so the wait serves only to read output until the time is up.
  if (StationRunning()) station_->WaitUntil([] { return false; }, waitMs);
}

void Shift::PullAll() {
  for (Lane& lane : lanes_) {
    std::string error;
    // A failed removal is passed over, and the lane is emptied without waiting for the unit's end.
    if (lane.Busy() && !lane.pulled) Pull(lane, error);
    lane.serial.clear();
    lane.sim.reset();
  }
}

uint64_t SeedOrRandom(const char* given) {
  // stoull throws when the text does not begin with a number; an empty string counts as no seed.
  if (given != nullptr && *given != '\0') return std::stoull(given);
  return std::random_device{}();
}

}  // namespace soak
