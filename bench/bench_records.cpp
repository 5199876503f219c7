// The records' costs, each against its target:
//
// 1. what recording adds to a unit run: the records listener's whole work at
//    a unit's end (the record made, inserted and committed with synchronous
//    FULL in the WAL) over a number of runs, median and 99th percentile
//    (target: at most 2 ms);
// 2. a shift's report over 100,000 records: kq-flash-cli --report run to its
//    end in each format, and where the time goes inside (target: at most 1 s);
// 3. a backlog of 100,000 records forwarded to a PostgreSQL server of its own
//    (testkit's PgServer, fsync on), as a station's role with only the
//    grants a line gives it (target: at least 2,000 records/s); skipped, with
//    the reason, where no server can be run here.
//
// The stores are files in a scratch folder under /tmp (on the disk, so that
// each commit's sync is a real one).
#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/shift_store.h"
#include "cli/records/forwarder.h"
#include "cli/records/line_database.h"
#include "cli/records/local_store.h"
#include "cli/records/read_records.h"
#include "cli/records/record_columns.h"
#include "cli/records/records_listener.h"
#include "cli/records/report_text.h"
#include "cli/records/sqlite_handles.h"
#include "testkit/cli_process.h"
#include "testkit/cpu_time.h"
#include "testkit/pg_server.h"
#include "testkit/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using kqcli::LocalStore;
using kqcli::UnitRecord;

constexpr double kTargetRecordMs = 2.0;
constexpr double kTargetReportSeconds = 1.0;
constexpr double kTargetRecordsPerSecond = 2000;

struct Args {
  int records = 500;         // runs recorded one by one
  size_t shift = 100000;     // records of the report and of the backlog
  int reportRounds = 3;      // program runs per format; the median is shown
  bool forwarding = true;
};

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

double NearestRank(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<size_t>(std::ceil(share * static_cast<double>(values.size())));
  return values[std::max<size_t>(rank, 1) - 1];
}

// ---- 1. recording at a unit's end ----

// The disk's floor for a commit, in the same folder: a record's worth of
// bytes appended and synced (fdatasync), as often as records are written.
void SyncFloor(const std::string& folder, int count) {
  const std::string path = folder + "/floor";
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (file < 0) return;
  const std::string bytes(1024, 'r');
  std::vector<double> ms;
  for (int i = 0; i < count; ++i) {
    const Clock::time_point start = Clock::now();
    if (::pwrite(file, bytes.data(), bytes.size(), static_cast<off_t>(i) * 1024) < 0 || ::fdatasync(file) != 0) break;
    ms.push_back(SecondsSince(start) * 1000);
  }
  ::close(file);
  if (ms.empty()) return;
  std::printf("  the disk's floor: 1 KiB appended and synced   median %6.2f ms   p99 %6.2f ms   worst %6.2f ms\n",
              NearestRank(ms, 0.5), NearestRank(ms, 0.99), NearestRank(ms, 1.0));
}

bool MeasureRecording(const Args& args) {
  kqtest::TempDir dir;
  LocalStore store;
  std::string error;
  if (!store.Open(dir.File("records.db"), LocalStore::Access::Write, error)) {
    std::fprintf(stderr, "bench_records: %s\n", error.c_str());
    return false;
  }
  kqcli::RecordStamp stamp;
  stamp.audit.runId = "bench-run";
  stamp.station = "bench-station";
  std::string failure;
  kqcli::RecordsListener listener(
      store, stamp, [&failure](const std::string& text) { failure += text; }, [] {});
  kqcli::UnitEntry unit;
  unit.variant = &kVariantFerro;
  unit.bridge.devicePath = "/dev/ttyUSB0";
  unit.bridge.busPath = "1-2.4";
  kqcli::UnitEnd end;
  end.outcome.result = UpdateResult::Verified;
  end.outcome.buildRead = true;
  end.outcome.build = 12;
  end.outcome.programmed = true;
  end.phase = UpdatePhase::Verify;
  end.status = kqcli::kExitVerified;
  end.seconds = 48.5;

  std::vector<double> ms;
  for (int i = 0; i <= args.records; ++i) {
    unit.bridge.serial = "KQA" + std::to_string(100000 + i);
    unit.label = unit.bridge.serial;
    const Clock::time_point start = Clock::now();
    listener.Finished(unit, end);
    const double taken = SecondsSince(start) * 1000;
    if (end.status != kqcli::kExitVerified) {
      std::fprintf(stderr, "bench_records: a record was not written: %s", failure.c_str());
      return false;
    }
    // The first also works out the carried image's SHA-256, once per variant.
    if (i == 0) {
      std::printf("  first record of a variant (its image's SHA-256 worked out)  %7.2f ms\n", taken);
    } else {
      ms.push_back(taken);
    }
  }
  const double median = NearestRank(ms, 0.5), p99 = NearestRank(ms, 0.99);
  std::printf("  %d records, each committed      median %6.2f ms   p99 %6.2f ms   worst %6.2f ms\n", args.records,
              median, p99, NearestRank(ms, 1.0));
  SyncFloor(dir.Path(), args.records);
  std::printf("  per unit run: p99 %.2f ms (target <= %.1f ms: %s)\n", p99, kTargetRecordMs,
              Verdict(p99 <= kTargetRecordMs));
  return true;
}

// ---- 2. a shift's report ----

// The program's report in one format, run rounds times: the median time
// and the median CPU time of the process (user and system).
bool ReportRun(const std::string& path, const char* format, int rounds, double& seconds, double& cpuSeconds) {
  std::vector<double> times, cpu;
  for (int round = 0; round < rounds; ++round) {
    const kqtest::CliRun run = kqtest::RunCli(
        {"--report", "--records", path, "--since", "2026-12-17T00:00Z", "--until", "2026-12-18T00:00Z", "--format",
         format},
        kqtest::BenchmarkRun());
    if (run.exitCode != 0) {
      std::fprintf(stderr, "bench_records: the %s report ended with status %d %s\n", format, run.exitCode,
                   run.error.c_str());
      return false;
    }
    times.push_back(run.seconds);
    cpu.push_back(run.cpuSeconds);
  }
  seconds = NearestRank(times, 0.5);
  cpuSeconds = NearestRank(cpu, 0.5);
  return true;
}

// Where a report's time goes: reading, counting, writing.
void ReportParts(const std::string& path) {
  kqcli::RecordQuery query;
  query.since = "2026-12-17T00:00:00Z";
  query.until = "2026-12-18T00:00:00Z";
  std::vector<UnitRecord> records;
  std::string error;
  Clock::time_point start = Clock::now();
  if (!kqcli::ReadRecords(path, "", query, records, error)) {
    std::fprintf(stderr, "bench_records: %s\n", error.c_str());
    return;
  }
  const double read = SecondsSince(start);
  start = Clock::now();
  const kqcli::ShiftReport report = kqcli::MakeShiftReport(records);
  const double counted = SecondsSince(start);
  start = Clock::now();
  const size_t table = kqcli::ReportTable(report, {}).size();
  const double tableTime = SecondsSince(start);
  start = Clock::now();
  const size_t json = kqcli::ReportJson(report, {}).size();
  const double jsonTime = SecondsSince(start);
  std::printf("  inside: read %zu records %.3f s, counted %.3f s, table %.4f s (%zu bytes), json %.4f s (%zu bytes)\n",
              records.size(), read, counted, tableTime, table, jsonTime, json);
}

bool MeasureReport(const Args& args, const std::string& path) {
  std::printf("  kq-flash-cli --report --records FILE --since 2026-12-17T00:00Z --until 2026-12-18T00:00Z --format F\n");
  for (const char* format : {"table", "json", "csv", "junit"}) {
    double seconds = 0, cpu = 0;
    if (!ReportRun(path, format, args.reportRounds, seconds, cpu)) return false;
    std::printf("    %-6s median of %d runs  %6.3f s, its CPU %5.3f s (target <= %.1f s: %s)\n", format,
                args.reportRounds, seconds, cpu, kTargetReportSeconds, Verdict(seconds <= kTargetReportSeconds));
    std::fflush(stdout);
  }
  ReportParts(path);
  return true;
}

// ---- 3. the backlog forwarded ----

// The grants of a station's role on a line's database, the README's least:
// it forwards, it reads no report.
std::string StationGrants(const std::string& role) {
  const std::string database = kqtest::PgServer::kDatabase;
  return "CREATE ROLE " + role + " LOGIN PASSWORD 'station-secret';\n"
         "REVOKE ALL ON DATABASE " + database + " FROM PUBLIC;\n"
         "REVOKE ALL ON SCHEMA public FROM PUBLIC;\n"
         "GRANT CONNECT ON DATABASE " + database + " TO " + role + ";\n"
         "GRANT USAGE ON SCHEMA public TO " + role + ";\n"
         "GRANT INSERT ON unit_runs TO " + role + ";\n"
         "GRANT SELECT ON kq_records_schema TO " + role + ";\n";
}

bool MeasureForwarding(const std::string& path, size_t count) {
  const std::string unavailable = kqtest::PgServer::Unavailable();
  if (!unavailable.empty()) {
    std::printf("  skipped: %s\n", unavailable.c_str());
    return true;
  }
  kqtest::PgServer server;
  std::string error, rows;
  kqcli::LineDatabase owner;
  if (!server.Start(error, /*durable=*/true) || !owner.Connect(server.OwnerUrl(), error) ||
      !server.Sql(StationGrants("kq_station"), rows, error)) {
    std::fprintf(stderr, "bench_records: %s\n", error.c_str());
    return false;
  }
  owner.Disconnect();
  LocalStore store;
  if (!store.Open(path, LocalStore::Access::Write, error)) {
    std::fprintf(stderr, "bench_records: %s\n", error.c_str());
    return false;
  }
  std::string said;
  kqcli::Forwarder forwarder(store, server.Url("kq_station", "station-secret"),
                             {[&said](const std::string& text) { said += text; }, nullptr});
  const double cpu = kqtest::CpuSeconds();
  const Clock::time_point start = Clock::now();
  forwarder.Start();
  int64_t waiting = 0;
  const bool drained = forwarder.Drain(std::chrono::hours(1), waiting);
  const double seconds = SecondsSince(start), cpuSeconds = kqtest::CpuSeconds() - cpu;
  forwarder.Stop();
  if (!drained) {
    std::fprintf(stderr, "bench_records: %lld records were not forwarded: %s", static_cast<long long>(waiting),
                 said.c_str());
    return false;
  }
  if (!server.Sql("SELECT count(*) FROM unit_runs", rows, error) || std::stoull(rows) != count) {
    std::fprintf(stderr, "bench_records: the line's database holds %s records, not %zu %s\n", rows.c_str(), count,
                 error.c_str());
    return false;
  }
  const double rate = static_cast<double>(count) / seconds;
  std::printf("  %zu records in %.2f s (this process's CPU %.2f s)   %.0f records/s (target >= %.0f: %s)\n", count,
              seconds, cpuSeconds, rate, kTargetRecordsPerSecond, Verdict(rate >= kTargetRecordsPerSecond));
  return true;
}

// The machine's load: the figures above depend on it.
void PrintLoad(const char* when) {
  double load[1] = {0};
  if (::getloadavg(load, 1) == 1) std::printf("load average %s: %.2f\n", when, load[0]);
}

bool ParseArgs(int argc, char** argv, Args& args) {
  for (int i = 1; i < argc; ++i) {
    const bool value = i + 1 < argc;
    if (std::strcmp(argv[i], "--records") == 0 && value) {
      args.records = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--shift") == 0 && value) {
      args.shift = static_cast<size_t>(std::atol(argv[++i]));
    } else if (std::strcmp(argv[i], "--rounds") == 0 && value) {
      args.reportRounds = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--no-forwarding") == 0) {
      args.forwarding = false;
    } else {
      return false;
    }
  }
  return args.records >= 1 && args.records <= 100000 && args.shift >= 20 && args.shift <= 10000000 &&
         args.reportRounds >= 1 && args.reportRounds <= 20;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  if (!ParseArgs(argc, argv, args)) {
    std::fprintf(stderr,
                 "usage: bench_records [--records N] [--shift N] [--rounds N] [--no-forwarding]\n"
                 "  --records N   runs recorded one by one (default 500)\n"
                 "  --shift N     records of the report and the backlog (default 100000)\n"
                 "  --rounds N    report runs per format (default 3)\n");
    return 64;
  }
  PrintLoad("before");
  std::printf("recording at a unit's end (the record made, inserted, committed: WAL, synchronous FULL)\n");
  std::fflush(stdout);
  if (!MeasureRecording(args)) return 1;

  kqtest::TempDir dir;
  const std::string path = dir.File("shift.db");
  std::string error;
  if (!bench::FillStore(path, args.shift, error)) {
    std::fprintf(stderr, "bench_records: the shift's store: %s\n", error.c_str());
    return 1;
  }
  std::printf("a shift's report over %zu records (ten stations, one day)\n", args.shift);
  std::fflush(stdout);
  if (!MeasureReport(args, path)) return 1;

  if (args.forwarding) {
    std::printf("the backlog of %zu records forwarded to a local PostgreSQL (fsync on), as a station's role\n",
                args.shift);
    std::fflush(stdout);
    if (!MeasureForwarding(path, args.shift)) return 1;
  }
  PrintLoad("after");
  return 0;
}
