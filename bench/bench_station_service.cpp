// What the station's web service (--http) costs the units it updates, with a
// station (kq-flash-cli --watch --yes --records) on a mocked USB device tree,
// under umockdev-wrapper. Each run plugs eight paced blank units
// (kq-unit-sim --pace-sleep: they sleep through the line time), 250 ms
// apart, into a new station and waits for their ends; its wall time is from
// the first plug to the last unit_finished read, its CPU the station's user
// and system time over the same span (/proc). Four kinds of run, repeated in alternating rounds so
// that the machine's noise shows:
//
//   no --http   the station without the web service;
//   quiet       with --http, nobody asking;
//   observed    50 readers of /api/v1/events and a /metrics scrape a second;
//   hostile     500 requests a second of mixed routes, 200 connections held
//               idle (opened again a second after the server closes them),
//               an event-stream reader that never reads, and kq-flash-cli
//               --report over the records store (100,000 records) begun
//               every 10 s beside the station.
//
// Targets: observed wall at most 1.01 x quiet; an event on the stream at most
// 50 ms after the same event on the station's --json output (both read here,
// on one clock), 99th percentile; the CPU per unit of observed at most 1.10 x
// no --http; hostile wall at most 1.01 x quiet, every unit verified.
//
// Then, where a station's CPU per unit stands against a single run's: one
// paced unit by kq-flash-cli --port, its unit spinning or sleeping, with and
// without the test bed's preloaded library.
//
// Run it as: umockdev-wrapper build/bin/bench_station_service [--rounds N]
//   [--units N] [--readers N] [--shift N] [--kinds nohttp,quiet,observed,hostile] [--no-where]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/http_load.h"
#include "bench/shift_store.h"
#include "bench/station_bed.h"
#include "testkit/cli_process.h"
#include "testkit/cpu_time.h"
#include "testkit/temp_dir.h"

namespace {

using bench::Clock;

constexpr double kTargetWall = 1.01;
constexpr double kTargetLatencyMs = 50;
constexpr double kTargetCpu = 1.10;
constexpr int kUpdateWaitMs = 600000;
constexpr double kRequestsPerSecond = 500;
constexpr size_t kIdleConnections = 200;
constexpr auto kReportEvery = std::chrono::seconds(10);
constexpr auto kPlugGap = std::chrono::milliseconds(250);

enum class Kind { NoHttp, Quiet, Observed, Hostile };

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::NoHttp: return "no --http";
    case Kind::Quiet: return "quiet";
    case Kind::Observed: return "observed";
    case Kind::Hostile: return "hostile";
  }
  return "";
}

// The kinds named in a list such as "quiet,observed" (nohttp, quiet,
// observed, hostile); false for a name that is none.
bool KindsOf(const std::string& list, std::vector<Kind>& kinds) {
  kinds.clear();
  for (size_t from = 0; from <= list.size();) {
    const size_t end = std::min(list.find(',', from), list.size());
    const std::string name = list.substr(from, end - from);
    if (name == "nohttp") {
      kinds.push_back(Kind::NoHttp);
    } else if (name == "quiet" || name == "observed" || name == "hostile") {
      kinds.push_back(name == "quiet" ? Kind::Quiet : name == "observed" ? Kind::Observed : Kind::Hostile);
    } else {
      return false;
    }
    from = end + 1;
  }
  return !kinds.empty();
}

struct Args {
  int rounds = 3;
  size_t units = 8;
  size_t readers = 50;
  size_t shift = 100000;
  bool where = true;
  std::vector<Kind> kinds = {Kind::NoHttp, Kind::Quiet, Kind::Observed, Kind::Hostile};
};

bool ParseArgs(int argc, char** argv, Args& args) {
  for (int i = 1; i < argc; ++i) {
    const bool value = i + 1 < argc;
    if (std::strcmp(argv[i], "--rounds") == 0 && value) {
      args.rounds = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--units") == 0 && value) {
      args.units = static_cast<size_t>(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--readers") == 0 && value) {
      args.readers = static_cast<size_t>(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--shift") == 0 && value) {
      args.shift = static_cast<size_t>(std::atol(argv[++i]));
    } else if (std::strcmp(argv[i], "--no-where") == 0) {
      args.where = false;
    } else if (std::strcmp(argv[i], "--kinds") == 0 && value) {
      if (!KindsOf(argv[++i], args.kinds)) return false;
    } else {
      return false;
    }
  }
  return args.rounds >= 1 && args.rounds <= 20 && args.units >= 1 && args.units <= 31 && args.readers <= 60 &&
         args.shift >= 20 && args.shift <= 10000000;
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<size_t>(std::ceil(share * static_cast<double>(values.size())));
  return values[std::max<size_t>(rank, 1) - 1];
}

// A line of the station's standard output and when this program read it.
struct Line {
  std::string text;
  Clock::time_point came;
};

struct Reports {
  size_t runs = 0;
  size_t failed = 0;
  std::vector<double> seconds;
};

struct RunFigures {
  double wall = 0;
  double cpu = 0;
  double loadCpu = 0;  // this program's own over the run (the clients, the output read)
  size_t verified = 0;
  bench::LoadFigures load;
  std::vector<Line> lines;
  Reports reports;
};

// kq-flash-cli --report over the store, one begun every kReportEvery (as
// someone who looks at the shift now and then), until told to stop.
class ReportLoop {
 public:
  explicit ReportLoop(const std::string& store) : thread_([this, store] { Run(store); }) {}
  ~ReportLoop() { Stop(); }
  Reports Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    if (thread_.joinable()) thread_.join();
    return reports_;
  }

 private:
  void Run(const std::string& store) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      const Clock::time_point next = Clock::now() + kReportEvery;
      lock.unlock();
      const kqtest::CliRun run = kqtest::RunCli(
          {"--report", "--records", store, "--since", "2026-12-17T00:00Z", "--until", "2026-12-18T00:00Z"},
          kqtest::BenchmarkRun());
      lock.lock();
      ++reports_.runs;
      if (run.exitCode != 0) ++reports_.failed;
      reports_.seconds.push_back(run.seconds);
      stopped_.wait_until(lock, next, [this] { return stop_; });
    }
  }

  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  Reports reports_;
  std::thread thread_;  // last: it uses the others
};

bench::LoadPlan PlanOf(Kind kind, uint16_t port, const Args& args) {
  bench::LoadPlan plan;
  plan.port = port;
  if (kind == Kind::Observed) {
    plan.readers = args.readers;
    plan.scrapeSeconds = 1.0;
  } else if (kind == Kind::Hostile) {
    plan.requestsPerSecond = kRequestsPerSecond;
    plan.idle = kIdleConnections;
    plan.neverReader = true;
  }
  return plan;
}

// Reads the station's output until every unit has ended, each whole line
// noted with the time it was read.
bool AwaitEnds(kqtest::ChildProcess& station, size_t units, std::vector<Line>& lines,
               const std::atomic<bool>& plugged) {
  size_t seen = 0, finished = 0;
  return station.WaitUntil(
      [&] {
        const std::string& out = station.Out();
        const Clock::time_point now = Clock::now();
        for (size_t end = out.find('\n', seen); end != std::string::npos; end = out.find('\n', seen)) {
          lines.push_back({out.substr(seen, end - seen), now});
          if (lines.back().text.find("\"unit_finished\"") != std::string::npos) ++finished;
          seen = end + 1;
        }
        return finished >= units || !plugged;
      },
      kUpdateWaitMs);
}

// One run of the kind; false, said, when it could not be made or a unit did
// not end verified.
bool RunOnce(Kind kind, kqtest::BridgeBed& bed, const Args& args, const std::string& store, int firstTty,
             RunFigures& figures) {
  bench::PacedUnits units;
  std::string error;
  if (!units.Start(args.units, "SERVED", firstTty, error)) {
    std::fprintf(stderr, "bench_station_service: %s\n", error.c_str());
    return false;
  }
  std::vector<std::string> flags = {"--yes", "--records", store};
  if (kind != Kind::NoHttp) flags.insert(flags.end(), {"--http", "127.0.0.1:0"});
  kqtest::ChildProcess station;
  if (!bench::StartStation(station, flags)) return false;
  const uint16_t port = bench::StationPort(station);
  if (kind != Kind::NoHttp && port == 0) {
    std::fprintf(stderr, "bench_station_service: the station named no port: %s\n", station.Err().c_str());
    return false;
  }
  const double ownBefore = kqtest::CpuSeconds();
  bench::HttpLoad load;
  if (kind != Kind::NoHttp && !load.Start(PlanOf(kind, port, args), error)) {
    std::fprintf(stderr, "bench_station_service: %s\n", error.c_str());
    return false;
  }
  std::unique_ptr<ReportLoop> reports;
  if (kind == Kind::Hostile) reports = std::make_unique<ReportLoop>(store);
  const double cpuBefore = bench::ProcessCpuSeconds(station.Pid());
  const Clock::time_point start = Clock::now();
  // Plugged a little apart: the test bed gives up (aborts) when the
  // station's device monitor has not yet taken the uevents before.
  std::atomic<bool> plugged{true};
  std::thread plugger([&] {
    for (size_t n = 0; n < units.Count() && plugged; ++n) {
      if (n > 0) std::this_thread::sleep_for(kPlugGap);
      plugged = units.Plug(bed, n, n + 1, error);
    }
  });
  bool ok = AwaitEnds(station, units.Count(), figures.lines, plugged);
  plugger.join();
  ok = ok && plugged;
  figures.wall = bench::Since(start);
  figures.cpu = bench::ProcessCpuSeconds(station.Pid()) - cpuBefore;
  if (reports) figures.reports = reports->Stop();
  if (kind != Kind::NoHttp) figures.load = load.Stop();
  figures.loadCpu = kqtest::CpuSeconds() - ownBefore;
  bench::StopStation(station);
  if (!units.Unplug(bed, error)) std::fprintf(stderr, "bench_station_service: %s\n", error.c_str());
  std::map<std::string, std::string> results;
  bench::UpdateTimes(station.Out(), results);
  for (size_t n = 0; n < units.Count(); ++n) {
    if (results[units.Serial(n)] == "verified") ++figures.verified;
  }
  if (!ok || figures.verified != units.Count()) {
    const std::string& said = station.Err();
    std::fprintf(stderr, "bench_station_service: %s: %zu of %zu units verified %s; the station said:\n%s\n",
                 KindName(kind), figures.verified, units.Count(), error.c_str(),
                 said.substr(said.size() > 3000 ? said.size() - 3000 : 0).c_str());
  }
  return ok;
}

// The time from each event on the station's output to the same event on
// each reader's stream, in ms; missing: events a reader never got.
std::vector<double> Latencies(const RunFigures& figures, size_t& missing) {
  std::map<std::string, std::vector<Clock::time_point>> printed;
  for (const Line& line : figures.lines) printed[line.text].push_back(line.came);
  std::vector<double> ms;
  missing = 0;
  for (const auto& events : figures.load.events) {
    std::map<std::string, size_t> taken;
    for (const kqtest::EventStreamClient::Event& event : events) {
      const auto found = printed.find(event.data);
      if (found == printed.end()) continue;  // after the last unit's end
      const size_t n = taken[event.data]++;
      if (n >= found->second.size()) continue;
      ms.push_back(std::chrono::duration<double, std::milli>(event.came - found->second[n]).count());
    }
    missing += figures.lines.size() > events.size() ? figures.lines.size() - events.size() : 0;
  }
  return ms;
}

std::string StatusText(const bench::Answers& answers) {
  std::string text;
  for (const auto& [status, count] : answers.statuses) {
    text += " " + std::to_string(status) + ":" + std::to_string(count);
  }
  return text;
}

void PrintRun(int round, Kind kind, const RunFigures& f, size_t units, std::vector<double>& latencies) {
  std::printf("  round %d  %-10s wall %7.2f s   CPU %6.2f s (%.3f s a unit)   %zu/%zu verified   (the clients' CPU"
              " %.2f s)\n",
              round, KindName(kind), f.wall, f.cpu, f.cpu / static_cast<double>(units), f.verified, units, f.loadCpu);
  if (kind == Kind::Observed) {
    size_t missing = 0;
    const std::vector<double> ms = Latencies(f, missing);
    latencies.insert(latencies.end(), ms.begin(), ms.end());
    std::printf("      %zu readers, %zu events matched (%zu missing, %zu streams ended early): p50 %.2f ms  p99 %.2f ms"
                "  worst %.2f ms\n      /metrics scrapes: %zu sent, %zu answered, %zu refused (503), %zu failed\n",
                f.load.events.size(), ms.size(), missing, f.load.readersEnded, Percentile(ms, 0.5),
                Percentile(ms, 0.99), ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()), f.load.scrapes.sent,
                f.load.scrapes.answered, f.load.scrapes.refused, f.load.scrapes.failed);
  }
  if (kind == Kind::Hostile) {
    const bench::Answers& r = f.load.requests;
    std::printf("      requests: %zu sent (%.0f/s), %zu answered (%s), %zu refused (503), %zu failed, %zu not sent;"
                " answered in p50 %.1f ms, p99 %.1f ms\n",
                r.sent, static_cast<double>(r.sent) / f.wall, r.answered, StatusText(r).c_str(), r.refused, r.failed,
                r.skipped, Percentile(r.ms, 0.5), Percentile(r.ms, 0.99));
    std::printf("      idle connections: %zu opened, %zu closed by the server; the reader that never reads: %s;"
                " --report: %zu runs (%zu failed), median %.2f s\n",
                f.load.idleOpened, f.load.idleClosed, f.load.neverReaderDropped ? "dropped" : "NOT dropped",
                f.reports.runs, f.reports.failed, Percentile(f.reports.seconds, 0.5));
  }
  std::fflush(stdout);
}

double Median(std::vector<double> values) { return Percentile(std::move(values), 0.5); }

// A run's figures as the rounds compare them; whole: every unit verified.
struct Measured {
  double wall = 0;
  double cpuPerUnit = 0;
  bool whole = false;
};
using Measures = std::map<Kind, std::vector<Measured>>;

// Each round's ratio of the two kinds' figures, where both ran whole.
std::vector<double> Ratios(const Measures& measures, Kind of, Kind to, double Measured::*figure) {
  std::vector<double> ratios;
  if (measures.count(of) == 0 || measures.count(to) == 0) return ratios;
  for (size_t r = 0; r < measures.at(of).size(); ++r) {
    const Measured& a = measures.at(of)[r];
    const Measured& b = measures.at(to)[r];
    if (a.whole && b.whole && b.*figure > 0) ratios.push_back(a.*figure / b.*figure);
  }
  return ratios;
}

void PrintRatios(const char* name, const std::vector<double>& ratios, double target) {
  if (ratios.empty()) return;
  std::string text;
  char one[16];
  for (double ratio : ratios) {
    std::snprintf(one, sizeof one, " %.3f", ratio);
    text += one;
  }
  const double median = Median(ratios);
  std::printf("  %-34s%s   median %.3f", name, text.c_str(), median);
  if (target > 0) std::printf(" (target <= %.2f: %s)", target, Verdict(median <= target));
  std::printf("\n");
}

// The rounds; false when a run could not be made or a unit failed.
bool Rounds(kqtest::BridgeBed& bed, const Args& args, const std::string& store, double& stationCpuPerUnit) {
  Measures measures;
  std::vector<double> latencies;
  bool ok = true;
  int firstTty = 10;
  for (int round = 1; round <= args.rounds; ++round) {
    for (Kind kind : args.kinds) {
      RunFigures figures;
      if (!RunOnce(kind, bed, args, store, firstTty, figures)) ok = false;
      firstTty += static_cast<int>(args.units);
      measures[kind].push_back(
          {figures.wall, figures.cpu / static_cast<double>(args.units), figures.verified == args.units});
      PrintRun(round, kind, figures, args.units, latencies);
    }
  }
  std::printf("each round's ratio (runs where every unit verified), and their median:\n");
  PrintRatios("wall, observed / quiet", Ratios(measures, Kind::Observed, Kind::Quiet, &Measured::wall), kTargetWall);
  PrintRatios("wall, hostile / quiet", Ratios(measures, Kind::Hostile, Kind::Quiet, &Measured::wall), kTargetWall);
  PrintRatios("CPU a unit, observed / no --http", Ratios(measures, Kind::Observed, Kind::NoHttp, &Measured::cpuPerUnit),
              kTargetCpu);
  PrintRatios("CPU a unit, quiet / no --http", Ratios(measures, Kind::Quiet, Kind::NoHttp, &Measured::cpuPerUnit), 0);
  PrintRatios("CPU a unit, observed / quiet", Ratios(measures, Kind::Observed, Kind::Quiet, &Measured::cpuPerUnit), 0);
  if (!latencies.empty()) {
    const double p99 = Percentile(latencies, 0.99);
    std::printf("  event stream after --json output, all %zu events of all rounds: p50 %.2f ms  p99 %.2f ms"
                " (target <= %.0f ms: %s)\n",
                latencies.size(), Percentile(latencies, 0.5), p99, kTargetLatencyMs, Verdict(p99 <= kTargetLatencyMs));
  }
  std::vector<double> stationCpu;
  for (const Measured& m : measures[Kind::NoHttp]) {
    if (m.whole) stationCpu.push_back(m.cpuPerUnit);
  }
  stationCpuPerUnit = Median(stationCpu);
  return ok;
}

// ---- where a station's CPU per unit stands ----

// One paced blank unit by kq-flash-cli --port; spinning: the unit spins
// through the line time rather than sleeping; preloaded: with the test bed's
// library preloaded into both programs, as a station under the bed has it.
bool SingleRun(bool spinning, bool preloaded, kqtest::CliRun& run) {
  const char* preload = std::getenv("LD_PRELOAD");
  const std::string kept = preload == nullptr ? "" : preload;
  if (!preloaded) unsetenv("LD_PRELOAD");
  kqtest::SimProcess sim;
  std::string error;
  bool ok = sim.Start({"--variant", "ferro", "--flash", "blank", "--build", "12", spinning ? "--pace" : "--pace-sleep"},
                      error);
  kqtest::CliOptions options;
  options.limitMs = kUpdateWaitMs;
  if (ok) run = kqtest::RunCli({"--variant", "ferro", "--port", sim.Path(), "--yes"}, options);
  if (!kept.empty()) setenv("LD_PRELOAD", kept.c_str(), 1);
  if (!ok || run.exitCode != 0) {
    std::fprintf(stderr, "bench_station_service: a single run failed (status %d): %s %s%s\n", run.exitCode,
                 error.c_str(), run.error.c_str(), run.err.c_str());
    return false;
  }
  return true;
}

bool Where(double stationCpuPerUnit) {
  struct Case {
    const char* name;
    bool spinning, preloaded;
  };
  constexpr Case kCases[] = {
      {"unit spinning, no preload (as bench_network)", true, false},
      {"unit sleeping, no preload", false, false},
      {"unit sleeping, the test bed's library preloaded", false, true},
  };
  std::printf("one paced unit by kq-flash-cli --port against the station's CPU a unit:\n");
  double last = 0;
  for (const Case& c : kCases) {
    kqtest::CliRun run;
    if (!SingleRun(c.spinning, c.preloaded, run)) return false;
    last = run.cpuSeconds;
    std::printf("  %-50s %7.2f s   CPU %5.2f s\n", c.name, run.seconds, run.cpuSeconds);
    std::fflush(stdout);
  }
  if (stationCpuPerUnit > 0) {
    std::printf("  the station (no --http), median CPU a unit %.3f s: x %.3f the last (target <= %.2f: %s)\n",
                stationCpuPerUnit, stationCpuPerUnit / last, kTargetCpu,
                Verdict(stationCpuPerUnit / last <= kTargetCpu));
  }
  return true;
}

double LoadAverage() {
  double load = -1;
  getloadavg(&load, 1);
  return load;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  if (!ParseArgs(argc, argv, args)) {
    std::fprintf(stderr,
                 "usage: umockdev-wrapper bench_station_service [--rounds N] [--units N] [--readers N] [--shift N]"
                 " [--kinds nohttp,quiet,observed,hostile] [--no-where]\n");
    return 64;
  }
  kqtest::BridgeBed bed;
  std::string error;
  if (!bed.Start({}, error)) {
    std::fprintf(stderr, "bench_station_service: %s\n", error.c_str());
    return 64;
  }
  kqtest::TempDir dir;
  const std::string store = dir.File("shift.db");
  if (!bench::FillStore(store, args.shift, error)) {
    std::fprintf(stderr, "bench_station_service: the records store: %s\n", error.c_str());
    return 1;
  }
  std::printf("load average %.2f; %zu blank units paced at 230400 bit/s (sleeping through the line time), plugged 250"
              " ms apart into kq-flash-cli --watch --yes --records (a store of %zu records), %d rounds\n",
              LoadAverage(), args.units, args.shift, args.rounds);
  std::fflush(stdout);
  double stationCpuPerUnit = 0;
  const bool ok = Rounds(bed, args, store, stationCpuPerUnit);
  if (args.where && !Where(stationCpuPerUnit)) return 1;
  std::printf("load average %.2f\n", LoadAverage());
  return ok ? 0 : 1;
}
