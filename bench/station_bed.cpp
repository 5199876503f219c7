/*
 * Runs the station as a child process, reads its figures back from the text it prints, and keeps
 * the simulated units it works on. Readiness and the port come from standard error, the finished
 * units from the event lines. In PacedUnits one index n ties together a simulator's path, serial
 * number, bus path and tty, so Start must succeed before units are plugged.
 */
#include "bench/station_bed.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "product/unit_variants.h"
#include "testkit/cli_process.h"

namespace bench {

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool StartStation(kqtest::ChildProcess& station, const std::vector<std::string>& flags) {
  std::vector<std::string> args = {"--watch", "--variant", "ferro", "--quiet", "--json"};
  args.insert(args.end(), flags.begin(), flags.end());
  std::string error;
  if (!kqtest::StartCli(station, args, kqtest::SpawnOptions{}, error) ||
      !station.WaitUntil([&] { return station.Err().find("station: updating") != std::string::npos; }, 30000)) {
    // After a wait that timed out, error may say nothing, so the station's own standard error is
    // printed too.
    std::fprintf(stderr, "bench: the station did not start: %s%s\n", error.c_str(), station.Err().c_str());
    return false;
  }
  return true;
}

// A station still running after 30 seconds is only reported; a figure is returned all the same.
double StopStation(kqtest::ChildProcess& station) {
  station.Signal(SIGINT);
  if (!station.Wait(30000)) std::fprintf(stderr, "bench: the station did not end\n");
  return station.CpuSeconds();
}

// atoi stops at the first character that is not a digit, so text after the port does no harm.
uint16_t StationPort(const kqtest::ChildProcess& station) {
  const std::string said = "the station's page: http://127.0.0.1:";
  const size_t at = station.Err().find(said);
  if (at == std::string::npos) return 0;
  return static_cast<uint16_t>(std::atoi(station.Err().c_str() + at + said.size()));
}

// A line still without its line feed is left out: two whole lines and the start of a third count
// at most the events in the first two.
size_t FinishedCount(const std::string& events) {
  const size_t whole = events.rfind('\n');
  if (whole == std::string::npos) return 0;
  size_t count = 0;
  for (size_t at = events.find("\"unit_finished\""); at != std::string::npos && at < whole;
       at = events.find("\"unit_finished\"", at + 1)) {
    ++count;
  }
  return count;
}

// Lines that are not whole JSON are skipped. A unit that finishes twice keeps its last time and
// result; results is added to, not cleared.
std::map<std::string, double> UpdateTimes(const std::string& events, std::map<std::string, std::string>& results) {
  std::map<std::string, double> times;
  std::istringstream in(events);
  for (std::string text; std::getline(in, text);) {
    if (!nlohmann::json::accept(text)) continue;
    const nlohmann::json event = nlohmann::json::parse(text);
    if (event.value("event", "") != "unit_finished" || !event["unit"].is_string()) continue;
    times[event["unit"]] = event["seconds"].get<double>();
    results[event["unit"]] = event["result"].get<std::string>();
  }
  return times;
}

double ProcessCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return -1;
  // The fields after the command's name, which may hold blanks and parentheses.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  // Skipping the parenthesis and the blank makes the first field read number 3, so user and system
  // time are 14 and 15. They are in clock ticks: 250 at 100 ticks a second are 2.5 s.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (n == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool PacedUnits::Start(size_t count, const std::string& prefix, int firstTty, std::string& error) {
  if (!sims_.Start({"--variant", "ferro", "--flash", "blank", "--build", "12", "--pace-sleep"}, error, count)) {
    return false;
  }
  for (size_t n = 0; n < count; ++n) {
    serials_.push_back(prefix + "-" + std::to_string(n));
    // With firstTty 10 the first unit sits at 2-1; a lower firstTty would give no valid port
    // number.
    buses_.push_back("2-" + std::to_string(firstTty - 9 + static_cast<int>(n)));
  }
  firstTty_ = firstTty;
  plugged_.assign(count, false);
  return true;
}

kqtest::Bridge PacedUnits::BridgeOf(size_t n) const {
  return kqtest::Bridge{buses_[n].c_str(), UNIT_VID, kVariantFerro.productId, serials_[n].c_str(),
                        firstTty_ + static_cast<int>(n)};
}

// Stops at the first failure; units already plugged stay marked, so Unplug still removes them. A
// to beyond Count() is cut off.
bool PacedUnits::Plug(kqtest::BridgeBed& bed, size_t from, size_t to, std::string& error) {
  for (size_t n = from; n < to && n < Count(); ++n) {
    if (!bed.Add(BridgeOf(n), sims_.Path(n), error)) return false;
    plugged_[n] = true;
  }
  return true;
}

// Goes on after a failure so that one bridge does not keep the others plugged, and clears each
// mark either way: a second call does not try again.
bool PacedUnits::Unplug(kqtest::BridgeBed& bed, std::string& error) {
  bool ok = true;
  for (size_t n = 0; n < Count(); ++n) {
    if (plugged_[n] && !bed.Remove(BridgeOf(n), error)) ok = false;
    plugged_[n] = false;
  }
  return ok;
}

}  // namespace bench
