// A station (kq-flash-cli --watch) on a mocked USB device tree, under
// umockdev-wrapper:
//
// 1. From a bridge's appearance to the first frame on its line: 20 plugs of a
//    bridge whose node leads to a pseudo-terminal this program holds; the
//    time from the bridge's "add" to the first byte the programmer writes.
//    Median and worst (target: at most 1 s).
// 2. Eight blank units plugged in one after another (every --gap seconds),
//    each updated while the others run, against one such unit alone, in the
//    same run and at the same pacing (230400 bit/s, the units sleeping
//    through the line time). Each unit's update time is its unit_finished
//    event's; the worst of the eight over the one alone (target: at most 1.10),
//    and the programmer's CPU per unit.
//
// Run it as: umockdev-wrapper build/bin/bench_station [--plugs N] [--units N] [--gap S]
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/station_bed.h"
#include "product/unit_variants.h"

namespace {

using bench::Clock;
using bench::FinishedCount;
using bench::Since;
using bench::StartStation;
using bench::StopStation;

constexpr double kTargetFirstFrameS = 1.0;
constexpr double kTargetRatio = 1.10;
constexpr int kFirstFrameWaitMs = 10000;
constexpr int kUpdateWaitMs = 600000;

struct Args {
  int plugs = 20;
  int units = 8;
  double gap = 3.0;
};

bool ParseArgs(int argc, char** argv, Args& args) {
  for (int i = 1; i < argc; ++i) {
    const bool value = i + 1 < argc;
    if (std::strcmp(argv[i], "--plugs") == 0 && value) {
      args.plugs = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--units") == 0 && value) {
      args.units = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--gap") == 0 && value) {
      args.gap = std::atof(argv[++i]);
    } else {
      return false;
    }
  }
  return args.plugs >= 1 && args.plugs <= 1000 && args.units >= 1 && args.units <= 31 && args.gap >= 0;
}

// 1: the first frame after each plug, in seconds; empty when one never came.
std::vector<double> FirstFrames(kqtest::BridgeBed& bed, int plugs) {
  kqtest::ChildProcess station;
  if (!StartStation(station, {"--check"})) return {};
  const kqtest::Bridge bridge{"1-2", UNIT_VID, kVariantFerro.productId, "FIRST-FRAME", 0};
  std::vector<double> times;
  for (int plug = 0; plug < plugs; ++plug) {
    int unit = -1, line = -1;
    char name[256];
    if (openpty(&unit, &line, name, nullptr, nullptr) != 0) break;
    // The programmer opens the terminal by name; this end stays open until
    // the first frame, else the other end reads as hung up at once.
    std::string error;
    const Clock::time_point start = Clock::now();
    if (!bed.Add(bridge, name, error)) {
      std::fprintf(stderr, "bench_station: %s\n", error.c_str());
      close(unit);
      close(line);
      break;
    }
    pollfd p{unit, POLLIN, 0};
    const bool came = poll(&p, 1, kFirstFrameWaitMs) == 1 && (p.revents & POLLIN) != 0;
    const double seconds = Since(start);
    close(unit);  // the line dies: the run ends at once
    close(line);
    if (!bed.Remove(bridge, error)) std::fprintf(stderr, "bench_station: %s\n", error.c_str());
    if (!came) {
      std::fprintf(stderr, "bench_station: no frame within %d ms of plug %d\n", kFirstFrameWaitMs, plug + 1);
      break;
    }
    times.push_back(seconds);
    // The run of this plug ends before the next plug.
    const size_t ended = static_cast<size_t>(plug + 1);
    station.WaitUntil([&] { return FinishedCount(station.Out()) >= ended; }, 10000);
  }
  StopStation(station);
  if (static_cast<int>(times.size()) != plugs) return {};
  return times;
}

struct Updates {
  double alone = 0;
  std::vector<double> plugged;  // in the order they were plugged in
  double cpuSeconds = 0;
};

// 2: one unit alone, then `units` plugged in one after another.
bool PluggedOneAfterAnother(kqtest::BridgeBed& bed, const Args& args, Updates& updates) {
  const size_t count = static_cast<size_t>(args.units) + 1;
  bench::PacedUnits units;
  std::string error;
  if (!units.Start(count, "PACED", 10, error)) {
    std::fprintf(stderr, "bench_station: %s\n", error.c_str());
    return false;
  }
  kqtest::ChildProcess station;
  if (!StartStation(station, {"--yes"})) return false;
  std::map<std::string, std::string> results;
  auto ended = [&](size_t n) { return FinishedCount(station.Out()) >= n; };
  bool ok = units.Plug(bed, 0, 1, error) && station.WaitUntil([&] { return ended(1); }, kUpdateWaitMs);
  for (size_t n = 1; ok && n < count; ++n) {
    std::this_thread::sleep_for(std::chrono::duration<double>(args.gap));
    ok = units.Plug(bed, n, n + 1, error);
  }
  ok = ok && station.WaitUntil([&] { return ended(count); }, kUpdateWaitMs);
  updates.cpuSeconds = StopStation(station);
  const std::map<std::string, double> times = bench::UpdateTimes(station.Out(), results);
  for (size_t n = 0; ok && n < count; ++n) {
    const std::string& serial = units.Serial(n);
    if (results[serial] != "verified") {
      std::fprintf(stderr, "bench_station: %s ended %s\n", serial.c_str(), results[serial].c_str());
      ok = false;
    } else if (n == 0) {
      updates.alone = times.at(serial);
    } else {
      updates.plugged.push_back(times.at(serial));
    }
  }
  if (!ok) std::fprintf(stderr, "bench_station: the paced units did not all end verified %s\n", error.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  if (!ParseArgs(argc, argv, args)) {
    std::fprintf(stderr, "usage: umockdev-wrapper bench_station [--plugs N] [--units N] [--gap SECONDS]\n");
    return 64;
  }
  kqtest::BridgeBed bed;
  std::string error;
  if (!bed.Start({}, error)) {
    std::fprintf(stderr, "bench_station: %s\n", error.c_str());
    return 64;
  }
  std::vector<double> first = FirstFrames(bed, args.plugs);
  if (first.empty()) return 1;
  std::sort(first.begin(), first.end());
  const double median = first[first.size() / 2];
  const double worst = first.back();
  std::printf("bridge appearance to the first frame on its line, %d plugs (kq-flash-cli --watch --check)\n",
              args.plugs);
  std::printf("  median %6.1f ms   worst %6.1f ms   (target <= %.0f ms: %s)\n", median * 1000, worst * 1000,
              kTargetFirstFrameS * 1000, worst <= kTargetFirstFrameS ? "met" : "MISSED");
  std::fflush(stdout);

  Updates updates;
  if (!PluggedOneAfterAnother(bed, args, updates)) return 1;
  std::printf("blank units paced at 230400 bit/s, sleeping through the line time; whole update by\n"
              "kq-flash-cli --watch --yes, %d plugged in one after another every %.1f s\n",
              args.units, args.gap);
  std::printf("  1 unit alone    %7.2f s\n", updates.alone);
  double worstRatio = 0;
  for (size_t n = 0; n < updates.plugged.size(); ++n) {
    const double ratio = updates.plugged[n] / updates.alone;
    worstRatio = std::max(worstRatio, ratio);
    std::printf("  unit %zu          %7.2f s   ratio %.3f\n", n + 1, updates.plugged[n], ratio);
  }
  std::printf("  worst ratio %.3f (target <= %.2f: %s)   programmer CPU %.2f s, %.2f s per unit\n", worstRatio,
              kTargetRatio, worstRatio <= kTargetRatio ? "met" : "MISSED", updates.cpuSeconds,
              updates.cpuSeconds / (args.units + 1));
  return 0;
}
