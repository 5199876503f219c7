// A station (--log, --records, --http, and --forward-records where a
// PostgreSQL server can be run) killed with SIGKILL at 20 moments of a
// shift drawn from a seed: during updates, between them, just as a unit's
// end was written. After each kill the audit holds whole JSON lines only,
// the records file passes SQLite's integrity check and holds whole rows,
// and every unit whose end the event stream told before the kill is in
// both with the same fields; the next start on the same files goes on
// without a manual step, and forwards what the killed one had not.
// The seed is printed; KQ_KILL_SEED=S runs the same moments again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "cli/records/local_store.h"
#include "cli/records/sqlite_handles.h"
#include "tests/e2e/cli_json.h"
#include "tests/e2e/records_match.h"
#include "tests/soak/shift.h"
#include "testkit/pg_server.h"
#include "testkit/temp_dir.h"

namespace {

using soak::Clock;
using soak::json;

constexpr int kKills = 20;
constexpr int kLanes = 2;
constexpr char kStationName[] = "killed-station";
constexpr int kForwardMs = 30000;

// The audit's lines; a last line without its line feed is torn.
struct AuditText {
  std::vector<json> lines;
  std::vector<std::string> unreadable;
  bool tornEnd = false;
};

AuditText ReadAudit(const std::string& path) {
  AuditText audit;
  const std::string text = kqtest::ReadFile(path);
  audit.tornEnd = !text.empty() && text.back() != '\n';
  size_t start = 0;
  for (size_t end = text.find('\n'); start < text.size(); end = text.find('\n', start)) {
    const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (json::accept(line)) {
      audit.lines.push_back(json::parse(line));
    } else {
      audit.unreadable.push_back(line);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return audit;
}

std::string IntegrityCheck(const std::string& path) {
  kqcli::sqlite::Db db;
  kqcli::sqlite::Statement check;
  std::string error;
  if (!kqcli::sqlite::Open(path, SQLITE_OPEN_READONLY, db, error) ||
      !kqcli::sqlite::Prepare(db.get(), "PRAGMA integrity_check", check, error)) {
    return error;
  }
  std::string said;
  while (sqlite3_step(check.get()) == SQLITE_ROW) {
    said += reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
  }
  return said;
}

size_t FileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<size_t>(info.st_size) : 0;
}

bool SameRun(const json& a, const json& b) {
  return a["serial"] == b["serial"] && a["attempt"] == b["attempt"] && a["run_id"] == b["run_id"];
}

class KilledStation : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* given = std::getenv("KQ_KILL_SEED");
    seed_ = soak::SeedOrRandom(given);
    std::printf("killed_station: KQ_KILL_SEED=%llu\n", static_cast<unsigned long long>(seed_));
    random_.seed(seed_);
    std::string error;
    ASSERT_TRUE(bed_.Start({}, error)) << error;
    shift_ = std::make_unique<soak::Shift>(bed_, random_, dir_.Path(), kLanes);
    const std::string unavailable = kqtest::PgServer::Unavailable();
    if (!unavailable.empty()) {
      std::printf("killed_station: no forwarding checked: %s\n", unavailable.c_str());
      return;
    }
    ASSERT_TRUE(server_.Start(error)) << error;
    flags_.insert(flags_.end(), {"--forward-records", server_.OwnerUrl()});
  }

  // Units on every lane, one after another, until the moment comes, some
  // time after the start: then, or at the first end told after it, or as
  // soon as the audit grows (the unit's record is being written).
  void RunUntilKill(int point) {
    enum Moment { kThen, kAtAToldEnd, kAsTheAuditGrows };
    static const char* const kSaid[] = {"", " at the first end told after it", " as soon as the audit grew after it"};
    const int afterMs = std::uniform_int_distribution<int>(0, 3000)(random_);
    const int moment = std::uniform_int_distribution<int>(kThen, kAsTheAuditGrows)(random_);
    const size_t endsBefore = shift_->Events().AllFinished().size();
    const Clock::time_point due = Clock::now() + std::chrono::milliseconds(afterMs);
    size_t auditSize = FileSize(shift_->Audit());
    int plugged = 0;
    std::string error;
    while (true) {
      for (soak::Lane& lane : shift_->Lanes()) {
        ASSERT_TRUE(shift_->Advance(lane, error)) << error;
        if (lane.Busy()) continue;
        const std::string serial = "KILL-" + std::to_string(point) + "-" + std::to_string(++plugged);
        ASSERT_TRUE(shift_->Plug(lane, serial, error)) << error;
      }
      const size_t size = FileSize(shift_->Audit());
      const Clock::time_point now = Clock::now();
      if (now >= due) {
        if (moment == kThen) break;
        if (moment == kAtAToldEnd && shift_->Events().AllFinished().size() > endsBefore) break;
        if (moment == kAsTheAuditGrows && size > auditSize) break;
        ASSERT_LT(now, due + std::chrono::milliseconds(soak::Shift::kUnitMs)) << "no unit ended";
      }
      auditSize = size;
      shift_->Pump(moment == kAsTheAuditGrows ? 1 : 2);
    }
    shift_->KillStation();
    std::printf("killed_station: kill %d, %d ms after the start%s\n", point, afterMs, kSaid[moment]);
  }

  // The files as the killed station left them.
  void CheckFiles(const std::vector<json>& told) {
    const AuditText audit = ReadAudit(shift_->Audit());
    if (audit.tornEnd) ++tornEnds_;
    EXPECT_TRUE(audit.unreadable.empty() || (audit.unreadable.size() <= tornEnds_))
        << "lines of the audit that are not whole JSON: " << audit.unreadable.size() << ", the first: "
        << audit.unreadable.front();
    EXPECT_EQ(IntegrityCheck(shift_->Records()), "ok");
    const std::vector<json> records = clie2e::StoredRecords(shift_->Records());
    for (const json& record : records) {
      for (const char* key : {"run_id", "serial", "result", "time", "station", "image_sha256"}) {
        EXPECT_TRUE(record[key].is_string() && !record[key].get<std::string>().empty()) << key << ": " << record;
      }
    }
    // Only the units whose end was told: the station may die between the
    // audit line and the record of one whose end it had not told yet.
    std::vector<json> toldLines, toldRecords;
    for (const json& end : told) {
      for (const json& line : audit.lines) {
        if (line["serial"] == end["unit"] && line["attempt"] == end["attempt"] && line["result"] == end["result"]) {
          toldLines.push_back(line);
        }
      }
    }
    EXPECT_EQ(toldLines.size(), told.size()) << "units told finished without their audit line";
    for (const json& line : toldLines) {
      for (const json& record : records) {
        if (SameRun(line, record)) toldRecords.push_back(record);
      }
    }
    clie2e::ExpectRecordsMatchAudit(toldRecords, toldLines, kStationName);
    NoteUntold(audit.lines, records);
  }

  // Runs in one file and not the other: a kill between the audit line and
  // the record of an end not told yet.
  void NoteUntold(const std::vector<json>& lines, const std::vector<json>& records) {
    const auto in = [](const json& run, const std::vector<json>& all) {
      for (const json& other : all) {
        if (SameRun(run, other)) return true;
      }
      return false;
    };
    for (const json& line : lines) {
      if (!in(line, records) && noted_.insert("audit " + line.dump()).second) {
        std::printf("killed_station: an audit line without its record: %s\n", line.dump().c_str());
      }
    }
    for (const json& record : records) {
      if (!in(record, lines) && noted_.insert("record " + record.dump()).second) {
        std::printf("killed_station: a record without its audit line: %s\n", record.dump().c_str());
      }
    }
  }

  size_t ForwardedRows() {
    std::string rows, error;
    if (!server_.Sql("SELECT count(*) FROM unit_runs", rows, error)) return 0;
    return static_cast<size_t>(std::atol(rows.c_str()));
  }

  kqtest::BridgeBed bed_;
  kqtest::TempDir dir_;
  kqtest::PgServer server_;
  uint64_t seed_ = 0;
  std::mt19937_64 random_;
  std::unique_ptr<soak::Shift> shift_;
  std::vector<std::string> flags_ = {"--station-name", kStationName};
  size_t tornEnds_ = 0;
  std::set<std::string> noted_;
};

TEST_F(KilledStation, EveryToldEndIsInTheAuditAndTheRecordsAndTheNextStartGoesOn) {
  const Clock::time_point start = Clock::now();
  std::string error;
  for (int point = 1; point <= kKills; ++point) {
    SCOPED_TRACE("kill " + std::to_string(point) + ", KQ_KILL_SEED=" + std::to_string(seed_));
    ASSERT_TRUE(shift_->StartStation(flags_, error)) << "the next start did not go on: " << error;
    ASSERT_NO_FATAL_FAILURE(RunUntilKill(point));
    const std::vector<json> told = shift_->Events().AllFinished();
    shift_->Events().Close();
    shift_->PullAll();
    ASSERT_NO_FATAL_FAILURE(CheckFiles(told));
  }

  // After the last kill, a start updates a unit and forwards every record.
  ASSERT_TRUE(shift_->StartStation(flags_, error)) << error;
  soak::Lane& lane = shift_->Lanes()[0];
  ASSERT_TRUE(shift_->Plug(lane, "AFTER-THE-KILLS", soak::CleanUnit(), error)) << error;
  while (lane.Busy()) {
    ASSERT_TRUE(shift_->Advance(lane, error)) << error;
    shift_->Pump(5);
  }
  const std::vector<json> ends = shift_->Events().Finished("AFTER-THE-KILLS");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0]["result"], "verified") << ends[0].dump();
  const std::vector<json> records = clie2e::StoredRecords(shift_->Records());
  if (server_.Running()) {
    EXPECT_TRUE(shift_->Station().WaitUntil([&] { return ForwardedRows() == records.size(); }, kForwardMs))
        << ForwardedRows() << " records in the line's database of " << records.size();
  }
  int status = -1;
  ASSERT_TRUE(shift_->StopStation(status, error)) << error;
  std::printf("killed_station: %d kills in %.0f s; %zu audit lines, %zu records (%zu torn audit ends)\n", kKills,
              std::chrono::duration<double>(Clock::now() - start).count(),
              ReadAudit(shift_->Audit()).lines.size(), records.size(), tornEnds_);
}

}  // namespace
