// A station with --http, end to end: kq-flash-cli --watch on a mocked USB
// device tree (tests/e2e/station_fixture.h), its page, API, event stream and
// metrics read over the loopback while units are plugged in and updated,
// and hostile clients while a unit updates.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/station_fixture.h"
#include "testkit/http_client.h"

namespace {

using clie2e::EventsOf;
using clie2e::json;
using clie2e::JsonLines;
using clie2e::kBlank;
using clie2e::kPidA;
using clie2e::kUnitA;
using clie2e::kUnitB;
using clie2e::kUnitC;
using clie2e::StationTest;
using clie2e::WholeLines;
using clie2e::With;
using kqtest::Bridge;
using kqtest::HttpGet;

const char kMarkup[] = "<img src=x onerror=alert(1)>";
const Bridge kMarkupUnit{"1-3", UNIT_VID, kPidA, kMarkup, 1};
const std::string kToken = "Wq3-tY7_pL0zR9xN2cV5bM8kJ4hG6fD1sA";

// Every sample of an exposition, by its name and labels.
std::map<std::string, double> Samples(const std::string& text) {
  std::map<std::string, double> samples;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t blank = line.rfind(' ');
    samples[line.substr(0, blank)] = std::stod(line.substr(blank + 1));
  }
  return samples;
}

const json* TileOf(const json& units, const std::string& serial) {
  for (const json& tile : units["units"]) {
    if (tile["serial"] == serial) return &tile;
  }
  return nullptr;
}

class ServeTest : public StationTest {
 protected:
  // The station with --http on a free port of the loopback (or of every
  // address, with the token), and the port it serves.
  void StartServing(const std::vector<std::string>& more, bool everywhere = false) {
    std::vector<std::string> args = {"--json", "--http", everywhere ? "0.0.0.0:0" : "127.0.0.1:0"};
    if (everywhere) {
      const std::string file = dir_.File("token");
      std::ofstream(file) << kToken << "\n";
      args.insert(args.end(), {"--http-token-file", file});
    }
    args.insert(args.end(), more.begin(), more.end());
    ASSERT_NO_FATAL_FAILURE(Start(args));
    port_ = PagePort();
    ASSERT_NE(port_, 0) << Err();
  }
  std::vector<json> Finished() const { return EventsOf(JsonLines(WholeLines(Out())), "unit_finished"); }
  json Get(const std::string& path, const std::string& token = "") const {
    const kqtest::HttpReply reply = HttpGet(port_, path, token);
    EXPECT_EQ(reply.status, 200) << path << ": " << reply.head << reply.body << reply.error;
    return json::parse(reply.body, nullptr, false);
  }

  uint16_t port_ = 0;
};

// Three units: one whose line times out once and verifies when run again,
// one with a markup serial number that the unit refuses, one on a USB port
// the station does not take. The API, the runs, the metrics and the event
// stream say what the audit file says; the skipped unit gets no frame.
TEST_F(ServeTest, TheApiMetricsAndEventStreamAgreeWithTheAudit) {
  clie2e::Sim once(With(kBlank, {"--short-reply", "30"}));
  clie2e::Sim refuses(With(kBlank, {"--nack", "5"}));
  const std::string skippedLog = dir_.File("skipped.log");
  clie2e::Sim elsewhere(With(kBlank, {"--log", skippedLog}));
  ASSERT_NO_FATAL_FAILURE(StartServing(
      {"--retry", "1", "--usb-path", "1-2", "--usb-path", "1-3", "--records", dir_.File("records.db")}));
  kqtest::EventStreamClient stream;
  std::string error;
  ASSERT_TRUE(stream.Open(port_, "", error)) << error;

  ASSERT_NO_FATAL_FAILURE(Plug(kUnitA, once));
  ASSERT_NO_FATAL_FAILURE(Plug(kMarkupUnit, refuses));
  ASSERT_NO_FATAL_FAILURE(Plug(kUnitC, elsewhere));
  ASSERT_TRUE(Until([&] { return Finished().size() >= 3; })) << Out() << Err();
  const std::vector<json> audit = AuditLines();
  ASSERT_EQ(audit.size(), 3u);

  // The tiles: each unit's end, the markup serial as its characters.
  const json units = Get("/api/v1/units");
  ASSERT_EQ(units["units"].size(), 3u) << units.dump(2);
  const json& a = *TileOf(units, "UNIT-A");
  EXPECT_EQ(a["state"], "finished");
  EXPECT_EQ(a["attempt"], 2);
  EXPECT_EQ(a["bus_path"], "1-2");
  EXPECT_EQ(a["end"]["result"], "verified");
  ASSERT_NE(TileOf(units, kMarkup), nullptr) << units.dump(2);
  const json& b = *TileOf(units, kMarkup);
  EXPECT_EQ(b["end"]["result"], "failed");
  EXPECT_FALSE(b["end"]["reason"].get<std::string>().empty());
  EXPECT_FALSE(b["end"]["what_to_do"].is_null());
  EXPECT_EQ((*TileOf(units, "UNIT-C"))["state"], "skipped");
  EXPECT_EQ(units["shift"]["verified"], 1);
  EXPECT_EQ(units["shift"]["failed"], 1);
  EXPECT_EQ(units["station"]["run_id"], audit[0]["run_id"]);
  EXPECT_EQ(kqtest::ReadFile(skippedLog), "") << "no frame goes to a skipped unit";

  // The runs: the audit's lines, each attempt, in the order they ended.
  const json runs = Get("/api/v1/runs?limit=50");
  ASSERT_EQ(runs.size(), audit.size());
  for (size_t i = 0; i < audit.size(); ++i) {
    json run = runs[i], line = audit[i];
    run.erase("time");
    line.erase("time");
    EXPECT_EQ(run, line);
  }
  EXPECT_EQ(Get("/api/v1/runs?limit=1").size(), 1u);

  // The records file's runs: the same attempts, as JSON and as CSV.
  const json records = Get("/api/v1/records?limit=50");
  ASSERT_EQ(records.size(), audit.size()) << records.dump(2);
  for (size_t i = 0; i < audit.size(); ++i) EXPECT_EQ(records[i]["serial"], audit[i]["serial"]);
  const kqtest::HttpReply csv = HttpGet(port_, "/api/v1/records.csv");
  EXPECT_EQ(csv.status, 200);
  EXPECT_EQ(std::count(csv.body.begin(), csv.body.end(), '\n'), static_cast<long>(audit.size()) + 1) << csv.body;
  EXPECT_EQ(HttpGet(port_, "/api/v1/records?limit=0").status, 400);

  // The metrics: counts per result and variant, failures per phase, retries.
  const kqtest::HttpReply metrics = HttpGet(port_, "/metrics");
  ASSERT_EQ(metrics.status, 200);
  EXPECT_EQ(metrics.Header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  const auto samples = Samples(metrics.body);
  std::map<std::string, double> results, phases;
  double retries = 0;
  for (const json& line : audit) {
    ++results[line["result"].get<std::string>()];
    if (line["result"] == "failed") ++phases[line["phase"].get<std::string>()];
    if (line["retry"] == true) ++retries;
  }
  for (const char* result : {"verified", "failed", "interrupted"}) {
    EXPECT_EQ(samples.at("kq_flash_unit_runs_total{result=\"" + std::string(result) + "\",variant=\"ferro\"}"),
              results[result])
        << result;
  }
  for (const char* phase : {"check", "erase", "program", "verify"}) {
    EXPECT_EQ(samples.at("kq_flash_unit_failures_total{phase=\"" + std::string(phase) + "\"}"), phases[phase])
        << phase;
  }
  EXPECT_EQ(samples.at("kq_flash_unit_retries_total"), retries);
  EXPECT_EQ(samples.at("kq_flash_update_duration_seconds_count"), static_cast<double>(audit.size()));
  EXPECT_EQ(samples.at("kq_flash_units_attached"), 3);
  EXPECT_EQ(samples.at("kq_flash_units_running"), 0);
  EXPECT_EQ(HttpGet(port_, "/healthz").status, 200);

  // The stream: the events of --json, every unit_finished among them.
  std::vector<std::string> written;
  for (const json& event : JsonLines(WholeLines(Out()))) written.push_back(event.dump());
  ASSERT_TRUE(stream.PumpUntil(
      [&] {
        return std::count_if(stream.Events().begin(), stream.Events().end(), [](const auto& e) {
                 return e.data.find("\"unit_finished\"") != std::string::npos;
               }) == 3;
      },
      5000));
  auto next = written.begin();
  for (const auto& event : stream.Events()) {
    const json parsed = json::parse(event.data, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << event.data;
    next = std::find(next, written.end(), parsed.dump());
    ASSERT_NE(next, written.end()) << "an event of the stream that --json did not write, or out of order: "
                                   << event.data;
  }

  // Unplugged, a unit's tile goes; stopped, the station ends the stream.
  ASSERT_NO_FATAL_FAILURE(Pull(kUnitA, once));
  ASSERT_TRUE(Until([&] { return Get("/api/v1/units")["units"].size() == 2; }));
  EXPECT_EQ(Stop(SIGTERM), 1) << Err();
  stream.PumpUntil([] { return false; }, 3000);
  EXPECT_TRUE(stream.Ended());
}

// Hostile and malformed requests, 200 idle connections and a station bound
// beyond the loopback with a token, while a unit updates: each gets its
// status and nothing else happens; the unit verifies and the page answers.
TEST_F(ServeTest, HostileRequestsWhileAUnitUpdatesChangeNothing) {
  clie2e::Sim unit(With(kBlank, {"--ready-delay", "1"}));
  ASSERT_NO_FATAL_FAILURE(StartServing({}, true));
  ASSERT_NO_FATAL_FAILURE(Plug(kUnitA, unit));
  ASSERT_TRUE(Until([&] { return Get("/api/v1/units", kToken)["units"].size() == 1; }));

  struct Hostile {
    const char* what;
    std::string request;
    int status;
  };
  const std::string bearer = "Authorization: Bearer " + kToken + "\r\n";
  const Hostile table[] = {
      {"a head past 8 KiB", "GET / HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(9000, 'a') + "\r\n\r\n", 431},
      {"an unknown method", "BREW / HTTP/1.1\r\nHost: x\r\n\r\n", 405},
      {"a method that would change", "DELETE /api/v1/units HTTP/1.1\r\nHost: x\r\n" + bearer + "\r\n", 405},
      {"a body", "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", 413},
      {"a traversal", "GET /../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", 404},
      {"an encoded traversal", "GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", 404},
      {"an encoded slash", "GET /api%2Fv1%2Funits HTTP/1.1\r\nHost: x\r\n" + bearer + "\r\n", 404},
      {"a garbled request line", "GET\r\n\r\n", 400},
      {"no token", "GET /api/v1/units HTTP/1.1\r\nHost: x\r\n\r\n", 401},
      {"a wrong token", "GET /api/v1/units HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                            std::string(kToken.size(), 'x') + "\r\n\r\n", 401},
      {"the stream without a token", "GET /api/v1/events HTTP/1.1\r\nHost: x\r\n\r\n", 401},
      {"the metrics without a token", "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", 401},
      {"the token", "GET /api/v1/units HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + bearer + "\r\n", 200},
      {"the page, which holds no data", "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 200},
  };
  for (const Hostile& hostile : table) {
    SCOPED_TRACE(hostile.what);
    const kqtest::HttpReply reply = kqtest::HttpExchange(port_, hostile.request);
    EXPECT_EQ(reply.status, hostile.status) << reply.head << reply.error;
    EXPECT_EQ(reply.Header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(reply.body.find("root:"), std::string::npos);
  }

  // 200 connections held open and idle: past the cap refused at once.
  std::vector<std::unique_ptr<kqtest::RawConnection>> idle;
  size_t refused = 0;
  for (int i = 0; i < 200; ++i) {
    idle.push_back(std::make_unique<kqtest::RawConnection>());
    std::string error;
    ASSERT_TRUE(idle.back()->Connect(port_, error)) << error;
  }
  for (auto& connection : idle) {
    if (connection->Receive(connection == idle.front() ? 1000 : 20).rfind("HTTP/1.1 503", 0) == 0) ++refused;
  }
  EXPECT_GE(refused, 200u - 64u);

  ASSERT_TRUE(Until([&] { return Finished().size() == 1; })) << Out() << Err();
  EXPECT_EQ(Finished()[0]["result"], "verified") << Err();
  ASSERT_TRUE(Until([&] { return HttpGet(port_, "/", "", 2000).status == 200; }, 20000))
      << "the page answers once the idle connections are dropped";
  idle.clear();
  EXPECT_EQ(Stop(SIGTERM), 0) << Err();
  const std::vector<json> audit = AuditLines();
  ASSERT_EQ(audit.size(), 1u) << "nothing served changed the station";
  EXPECT_EQ(audit[0]["result"], "verified");
}

// Beyond the loopback without a token the station does not start.
TEST(ServeUsage, AStationReachableBeyondTheLoopbackNeedsAToken) {
  const clie2e::Result run = clie2e::RunCli({"--watch", "--http", "0.0.0.0:0"});
  EXPECT_EQ(run.exitCode, 64);
  EXPECT_NE(run.err.find("--http 0.0.0.0:0 is reachable beyond this machine: give --http-token-file"),
            std::string::npos)
      << run.err;
}

}  // namespace
