#pragma once
// A shift at a station: kq-flash-cli --watch with its audit, records and
// page on a mocked USB device tree (under umockdev-wrapper), simulated
// units plugged in cycle after cycle on a few lanes (bridges), each with a
// fault or a pull mid-update drawn from a seeded generator, and a client
// reading the page's event stream all along. Shared by the soak and the
// test that kills the station.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/mock_bridge.h"
#include "testkit/child_process.h"
#include "testkit/sim_process.h"

namespace soak {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// What /proc tells of a running process.
struct ProcessFigures {
  long rssKb = 0;
  long anonKb = 0;  // of rssKb, the process's own pages (not its files' and libraries')
  int threads = 0;
  int fds = 0;
};
bool ReadFigures(pid_t pid, ProcessFigures& figures, std::string& error);

// The page's event stream read on a thread of its own until the station
// ends it or Close; the units' found and finished events kept by unit.
class EventsReader {
 public:
  EventsReader() = default;
  ~EventsReader() { Close(); }
  EventsReader(const EventsReader&) = delete;
  EventsReader& operator=(const EventsReader&) = delete;

  bool Open(uint16_t port, std::string& error);
  void Close();
  bool Found(const std::string& unit) const;
  // The unit_finished events of a unit, in the order they came.
  std::vector<json> Finished(const std::string& unit) const;
  std::vector<json> AllFinished() const;
  bool RunFinished() const;
  bool Ended() const;

 private:
  void Read(uint16_t port);

  mutable std::mutex mutex_;
  std::map<std::string, bool> found_;
  std::vector<json> finished_;
  bool runFinished_ = false;
  bool ended_ = false;
  bool stop_ = false;
  std::thread thread_;
};

// What a cycle's unit does: its simulator's flags (blank or already
// holding the image, one fault at a frame) and whether it is pulled out
// some time after it was found.
struct UnitPlan {
  std::vector<std::string> flags;
  std::string what;     // for the lines printed
  int pullAfterMs = -1;  // from its unit_found event; -1: stays until its end
};
UnitPlan PlanUnit(std::mt19937_64& random);
// A blank unit left alone: it verifies.
UnitPlan CleanUnit();

// One bridge on which the cycles' units come one after another.
struct Lane {
  std::string usbPath;
  int tty = 0;
  // The unit on it, empty between cycles.
  std::string serial;
  UnitPlan plan;
  std::unique_ptr<kqtest::SimProcess> sim;
  bool pulled = false;
  Clock::time_point foundAt{};
  Clock::time_point pluggedAt{};
  bool Busy() const { return !serial.empty(); }
  kqtest::Bridge Bridge() const;
};

class Shift {
 public:
  static constexpr int kUnitMs = 120000;  // a whole update, generous for a busy machine
  static constexpr int kStartMs = 30000;

  // The station's files go to folder; lanes bridges.
  Shift(kqtest::BridgeBed& bed, std::mt19937_64& random, std::string folder, int lanes);
  ~Shift();

  // Starts the station on the folder's files with more flags, once its
  // page answers and the event stream is open.
  bool StartStation(const std::vector<std::string>& more, std::string& error);
  // SIGINT and its end; the exit status.
  bool StopStation(int& status, std::string& error);
  void KillStation();
  bool StationRunning() const { return station_ && !station_->Ended(); }
  pid_t StationPid() const { return station_ ? station_->Pid() : -1; }
  kqtest::ChildProcess& Station() { return *station_; }

  // A new unit (serial) on an idle lane, as the plan says or as drawn.
  bool Plug(Lane& lane, const std::string& serial, const UnitPlan& plan, std::string& error);
  bool Plug(Lane& lane, const std::string& serial, std::string& error) {
    return Plug(lane, serial, PlanUnit(random_), error);
  }
  // Takes its unit off a lane: the line dies, the bridge goes.
  bool Pull(Lane& lane, std::string& error);
  // Pulls what is due, frees a lane whose unit finished; false with a
  // reason when a unit overran its time.
  bool Advance(Lane& lane, std::string& error);
  // Reads the station's output for waitMs (its pipes must not fill).
  void Pump(int waitMs);
  // Pulls every unit, busy or not.
  void PullAll();

  std::vector<Lane>& Lanes() { return lanes_; }
  EventsReader& Events() { return *events_; }
  std::string Audit() const { return folder_ + "/audit.jsonl"; }
  std::string Records() const { return folder_ + "/records.sqlite"; }
  uint16_t PagePort() const { return port_; }

 private:
  kqtest::BridgeBed& bed_;
  std::mt19937_64& random_;
  const std::string folder_;
  std::vector<Lane> lanes_;
  std::unique_ptr<kqtest::ChildProcess> station_;
  std::unique_ptr<EventsReader> events_;
  uint16_t port_ = 0;
};

// The seed a run was given, or a fresh one.
uint64_t SeedOrRandom(const char* given);

}  // namespace soak
