#pragma once
// What the station benchmarks share: a station (kq-flash-cli --watch
// --json) started and stopped as a child process, its events read from its
// standard output, and paced blank units (kq-unit-sim --pace-sleep) plugged
// into a mocked USB device tree as bridges (tests/support/mock_bridge.h).
// Everything runs under umockdev-wrapper.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "testkit/child_process.h"
#include "testkit/sim_process.h"
#include "tests/support/mock_bridge.h"

namespace bench {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start);

// The station (--watch --variant ferro --quiet --json and the flags) until
// it says it updates; false, said on standard error, when it did not start.
bool StartStation(kqtest::ChildProcess& station, const std::vector<std::string>& flags);
// Ends the station with SIGINT; its CPU time, user and system.
double StopStation(kqtest::ChildProcess& station);
// The port of a station started with --http HOST:0, from what it said; 0
// when it said none.
uint16_t StationPort(const kqtest::ChildProcess& station);

// The unit_finished events among the whole lines of events: counted, not
// parsed, as the station's output is looked at after every piece read.
size_t FinishedCount(const std::string& events);
// Each unit's update time in seconds and its result, by serial number, from
// its unit_finished event.
std::map<std::string, double> UpdateTimes(const std::string& events, std::map<std::string, std::string>& results);

// The user and system time of a running process so far, from /proc; -1 when
// it cannot be read.
double ProcessCpuSeconds(pid_t pid);

// Blank units of variant A, build 12, paced at 230400 bit/s and sleeping
// through the line time, each behind a bridge of its own: serial number
// PREFIX-n, /dev/ttyUSB(firstTty+n), USB bus path 2-(firstTty-9+n). A tty
// number once unplugged is not programmed through again (the test bed's
// emulation of the node keeps the old one's state): another set of units
// takes other numbers.
class PacedUnits {
 public:
  bool Start(size_t count, const std::string& prefix, int firstTty, std::string& error);
  size_t Count() const { return serials_.size(); }
  const std::string& Serial(size_t n) const { return serials_[n]; }
  kqtest::Bridge BridgeOf(size_t n) const;
  // The bridges of units from..to-1 plugged (their uevents sent) or unplugged.
  bool Plug(kqtest::BridgeBed& bed, size_t from, size_t to, std::string& error);
  bool Unplug(kqtest::BridgeBed& bed, std::string& error);
  // The units' own terminals (for a run that names its ports).
  const std::vector<std::string>& Paths() const { return sims_.Paths(); }

 private:
  kqtest::SimProcess sims_;
  std::vector<std::string> serials_;
  std::vector<std::string> buses_;
  std::vector<bool> plugged_;
  int firstTty_ = 10;
};

}  // namespace bench
