// A line: two stations (kq-flash-cli --watch, one per variant) on a mocked
// USB device tree whose units kq-unit-sim serves, each keeping its records
// and forwarding them to one real PostgreSQL server (testkit/pg_server.h).
// The server is stopped in the middle of the shift and started again, and
// a station is killed (SIGKILL) while a record waits to be forwarded and
// started again; the two stations watch the bed one after the other. Then the line's report (kq-flash-cli --report --from URL)
// holds every run of both stations once, with the counts of their audit
// files, and each station's records equal its audit lines. Runs under
// umockdev-wrapper; skipped, with the reason, where no server can be run.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "product/unit_variants.h"
#include "tests/e2e/cli_json.h"
#include "tests/e2e/cli_run.h"
#include "tests/e2e/records_match.h"
#include "tests/support/mock_bridge_fixture.h"
#include "testkit/pg_server.h"
#include "testkit/temp_dir.h"

namespace {

using clie2e::json;
using clie2e::JsonLines;
using kqtest::Bridge;

constexpr int kUpdateMs = 120000;
constexpr int kStopMs = 20000;

struct Line {
  const char* name;
  const char* variant;
  uint16_t pid;
};
const Line kFerroLine{"line-1", "ferro", kVariantFerro.productId};
const Line kLumenLine{"line-2", "lumen", kVariantLumen.productId};

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class LineTest : public kqtest::BedTest {
 protected:
  void SetUp() override {
    const std::string unavailable = kqtest::PgServer::Unavailable();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    BedTest::SetUp();
    std::string error;
    ASSERT_TRUE(server_.Start(error)) << error;
  }
  void TearDown() override {
    for (auto& station : stations_) {
      if (station) station->Signal(SIGKILL);
    }
  }

  std::string Audit(const Line& line) const { return dir_.File(std::string(line.name) + ".jsonl"); }
  std::string Store(const Line& line) const { return dir_.File(std::string(line.name) + ".db"); }
  std::unique_ptr<kqtest::ChildProcess>& Station(const Line& line) { return stations_[&line == &kFerroLine ? 0 : 1]; }

  void Start(const Line& line) {
    auto& station = Station(line);
    station = std::make_unique<kqtest::ChildProcess>();
    const std::vector<std::string> args = {
        "--watch",   "--variant",       line.variant,   "--yes",          "--quiet", "--log", Audit(line), "--records",
        Store(line), "--station-name",  line.name,      "--forward-records", server_.OwnerUrl()};
    std::string error;
    ASSERT_TRUE(station->Start(clie2e::CliArgv(args), kqtest::SpawnOptions{}, error)) << error;
    ASSERT_TRUE(station->WaitUntil([&] { return station->Err().find("station: updating every") != std::string::npos; },
                                   kUpdateMs))
        << station->Err();
  }
  // A unit of the line's variant plugged in, updated and pulled out again.
  void Update(const Line& line, const char* serial, int tty) {
    clie2e::Sim sim({"--variant", line.variant, "--flash", "blank", "--build", "12"});
    const Bridge bridge{serial, UNIT_VID, line.pid, serial, tty};
    const std::string busPath = std::string("1-") + std::to_string(tty + 2);
    const Bridge plugged{busPath.c_str(), UNIT_VID, line.pid, serial, tty};
    std::string error;
    ASSERT_TRUE(bed.Add(plugged, sim.Path(), error)) << error;
    auto& station = Station(line);
    const std::string done = std::string("[") + serial + "] verified in ";
    ASSERT_TRUE(station->WaitUntil([&] { return station->Out().find(done) != std::string::npos; }, kUpdateMs))
        << station->Out() << station->Err();
    sim.Stop();
    ASSERT_TRUE(bed.Remove(plugged, error)) << error;
    (void)bridge;
  }
  // Ended as an operator ends it: its status 0, the password never shown.
  void Stop(const Line& line) {
    auto& station = Station(line);
    station->Signal(SIGINT);
    ASSERT_TRUE(station->Wait(kStopMs)) << station->Err();
    EXPECT_EQ(station->ExitCode(), 0) << station->Out() << station->Err();
    EXPECT_EQ(station->Err().find(kqtest::PgServer::kOwnerPassword), std::string::npos) << station->Err();
    station.reset();
  }
  int64_t Forwarded(const Line& line) {
    std::string rows, error;
    if (!server_.Sql(std::string("SELECT count(*) FROM unit_runs WHERE station = '") + line.name + "'", rows, error)) {
      return -1;
    }
    return std::stoll(rows);
  }
  bool UntilForwarded(const Line& line, int64_t count) {
    return Station(line)->WaitUntil([&] { return Forwarded(line) == count; }, kUpdateMs);
  }

  kqtest::TempDir dir_;
  kqtest::PgServer server_;
  std::unique_ptr<kqtest::ChildProcess> stations_[2];
};

TEST_F(LineTest, TwoStationsForwardEveryRunOnceThroughAnOutageAndAKill) {
  // One station watches the bed at a time: umockdev names a watcher's event
  // socket by its descriptor's number, so two watching processes on one bed
  // would take each other's plug news.
  ASSERT_NO_FATAL_FAILURE(Start(kFerroLine));
  ASSERT_NO_FATAL_FAILURE(Update(kFerroLine, "UNIT-A1", 0));
  ASSERT_TRUE(UntilForwarded(kFerroLine, 1));

  // The line's database goes down: the station goes on, says so once, and
  // keeps what waits when it ends.
  std::string error;
  ASSERT_TRUE(server_.Stop(error)) << error;
  ASSERT_NO_FATAL_FAILURE(Update(kFerroLine, "UNIT-A2", 1));
  ASSERT_NO_FATAL_FAILURE(Stop(kFerroLine));
  ASSERT_NO_FATAL_FAILURE(Start(kLumenLine));
  ASSERT_NO_FATAL_FAILURE(Update(kLumenLine, "UNIT-B1", 2));
  ASSERT_NO_FATAL_FAILURE(Update(kLumenLine, "UNIT-B2", 3));
  auto& lumen = Station(kLumenLine);
  ASSERT_TRUE(lumen->WaitUntil([&] { return Count(lumen->Err(), "records are not forwarded") == 1; }, kUpdateMs))
      << lumen->Err();
  ASSERT_TRUE(server_.Start(error)) << error;
  ASSERT_TRUE(UntilForwarded(kLumenLine, 2));
  // Said once the records are marked, a moment after the server has them.
  EXPECT_TRUE(lumen->WaitUntil([&] { return Count(lumen->Err(), "records are forwarded to postgresql://kq_owner:***@") == 1; },
                               kStopMs))
      << lumen->Err();
  EXPECT_EQ(Count(lumen->Err(), "records are not forwarded"), 1u) << lumen->Err();

  // Killed between the local commit and the forward: the next start sends it.
  ASSERT_TRUE(server_.Stop(error)) << error;
  ASSERT_NO_FATAL_FAILURE(Update(kLumenLine, "UNIT-B3", 4));
  lumen->Signal(SIGKILL);
  ASSERT_TRUE(lumen->Wait(kStopMs));
  ASSERT_TRUE(server_.Start(error)) << error;
  EXPECT_EQ(Forwarded(kLumenLine), 2);
  EXPECT_EQ(Forwarded(kFerroLine), 1);
  ASSERT_NO_FATAL_FAILURE(Start(kFerroLine));
  ASSERT_TRUE(UntilForwarded(kFerroLine, 2));
  ASSERT_NO_FATAL_FAILURE(Update(kFerroLine, "UNIT-A3", 5));
  ASSERT_TRUE(UntilForwarded(kFerroLine, 3));
  ASSERT_NO_FATAL_FAILURE(Stop(kFerroLine));
  ASSERT_NO_FATAL_FAILURE(Start(kLumenLine));
  ASSERT_TRUE(UntilForwarded(kLumenLine, 3));
  ASSERT_NO_FATAL_FAILURE(Update(kLumenLine, "UNIT-B4", 6));
  ASSERT_TRUE(UntilForwarded(kLumenLine, 4));
  ASSERT_NO_FATAL_FAILURE(Stop(kLumenLine));
  for (const Line* line : {&kFerroLine, &kLumenLine}) {
    const std::string audit = kqtest::ReadFile(Audit(*line));
    EXPECT_EQ(audit.find(kqtest::PgServer::kOwnerPassword), std::string::npos);
  }

  // The line's report: every run of both stations once, the audit files' counts.
  std::map<std::string, int> audited;
  size_t lines = 0;
  for (const Line* line : {&kFerroLine, &kLumenLine}) {
    const std::vector<json> audit = JsonLines(kqtest::ReadFile(Audit(*line)));
    lines += audit.size();
    for (const json& entry : audit) ++audited[entry["result"].get<std::string>()];
    clie2e::ExpectRecordsMatchAudit(clie2e::StoredRecords(Store(*line)), audit, line->name);
  }
  EXPECT_EQ(lines, 7u);
  const clie2e::Result report = clie2e::RunCli({"--report", "--from", server_.OwnerUrl(), "--format", "json"});
  ASSERT_EQ(report.exitCode, 0) << report.err;
  const json figures = json::parse(report.out);
  EXPECT_EQ(figures["total"]["runs"], lines);
  EXPECT_EQ(figures["total"]["units"], lines);
  EXPECT_EQ(figures["total"]["results"], json(audited));
  ASSERT_EQ(figures["stations"].size(), 2u);
  EXPECT_EQ(figures["stations"][0]["station"], "line-1");
  EXPECT_EQ(figures["stations"][0]["runs"], 3);
  EXPECT_EQ(figures["stations"][1]["runs"], 4);
  const clie2e::Result table = clie2e::RunCli({"--report", "--from", server_.OwnerUrl()});
  EXPECT_NE(table.out.find("line-1   3     3      3         0       100.0%"), std::string::npos) << table.out;
  const clie2e::Result history = clie2e::RunCli({"--history", "UNIT-B2", "--from", server_.OwnerUrl(), "--format", "json"});
  ASSERT_EQ(history.exitCode, 0) << history.err;
  const json runs = json::parse(history.out);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["station"], "line-2");
  EXPECT_EQ(runs[0]["result"], "verified");
}

}  // namespace
