// Forwarding to a real PostgreSQL server started for these tests in a
// scratch folder (testkit/pg_server.h): records arrive once and unchanged,
// a narrow role is enough once the owner made the schema, a wrong password
// is said once and never shown, a server stopped and started again gets the
// backlog, two stations migrate and forward at once, a newer schema is
// refused. Skipped, with the reason, where no server can be run here.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/records/forwarder.h"
#include "cli/records/line_database.h"
#include "cli/records/local_store.h"
#include "testkit/pg_server.h"
#include "testkit/temp_dir.h"
#include "tests/cli/records_fixtures.h"

namespace {

using kqcli::Forwarder;
using kqcli::LocalStore;
using kqcli::UnitRecord;
using nlohmann::json;
using recordstest::kOddSerial;
using recordstest::Record;

kqtest::PgServer* server = nullptr;  // one for the whole program: a start costs seconds

class ServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!kqtest::PgServer::Unavailable().empty()) return;
    server_ = std::make_unique<kqtest::PgServer>();
    std::string error;
    ASSERT_TRUE(server_->Start(error)) << error;
    server = server_.get();
  }
  void TearDown() override {
    server = nullptr;
    server_.reset();
  }

 private:
  std::unique_ptr<kqtest::PgServer> server_;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

// What a forwarder said, from its thread.
struct Said {
  std::mutex mutex;
  std::vector<std::string> notices;
  std::vector<json> events;
  kqcli::ForwarderCalls Calls() {
    return {[this](const std::string& text) {
              std::lock_guard<std::mutex> lock(mutex);
              notices.push_back(text);
            },
            [this](const json& event) {
              std::lock_guard<std::mutex> lock(mutex);
              events.push_back(event);
            }};
  }
  size_t Notices() {
    std::lock_guard<std::mutex> lock(mutex);
    return notices.size();
  }
};

bool Until(const std::function<bool()>& done, int seconds = 60) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

class LineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (server == nullptr) GTEST_SKIP() << kqtest::PgServer::Unavailable();
    static int count = 0;
    database_ = "line_" + std::to_string(++count) + "_" + std::to_string(::getpid());
    std::string rows, error;
    ASSERT_TRUE(server->Sql("CREATE DATABASE " + database_, rows, error)) << error;
  }
  std::string Url() const { return server->OwnerUrl(database_); }
  // SQL as the owner in this test's database; the first row's first value.
  std::string OwnerSql(const std::string& sql) {
    const auto limits = [] { return kqcli::pg::Within(std::chrono::seconds(10), nullptr); };
    kqcli::pg::Connection connection;
    kqcli::pg::Result result;
    std::string error;
    EXPECT_TRUE(kqcli::pg::Connect(Url(), limits(), connection, error)) << error;
    EXPECT_TRUE(kqcli::pg::Exec(connection.get(), sql, {}, limits(), result, error)) << error;
    return result != nullptr && PQntuples(result.get()) > 0 ? PQgetvalue(result.get(), 0, 0) : "";
  }
  // A station's store with these records.
  std::unique_ptr<LocalStore> Store(const std::string& name, const std::vector<UnitRecord>& records) {
    auto store = std::make_unique<LocalStore>();
    std::string error;
    EXPECT_TRUE(store->Open(dir_.File(name), LocalStore::Access::Write, error)) << error;
    for (const UnitRecord& record : records) EXPECT_TRUE(store->Add(record, error)) << error;
    return store;
  }
  std::vector<UnitRecord> Line(const std::string& url = "") {
    kqcli::LineDatabase database;
    std::vector<UnitRecord> records;
    std::string error;
    EXPECT_TRUE(database.Connect(url.empty() ? Url() : url, error)) << error;
    EXPECT_TRUE(database.Query({}, records, error)) << error;
    return records;
  }
  int64_t Waiting(LocalStore& store) {
    int64_t count = -1;
    std::string error;
    EXPECT_TRUE(store.CountUnforwarded(count, error)) << error;
    return count;
  }
  // Every record of the stores, once, as they are at the station.
  void ExpectLineHoldsExactly(std::vector<UnitRecord> expected) {
    std::vector<UnitRecord> line = Line();
    const auto byKey = [](const UnitRecord& a, const UnitRecord& b) {
      return std::tie(a.station, a.runId, a.unit, a.attempt) < std::tie(b.station, b.runId, b.unit, b.attempt);
    };
    std::sort(expected.begin(), expected.end(), byKey);
    std::sort(line.begin(), line.end(), byKey);
    for (UnitRecord& record : expected) record.id = 0;
    EXPECT_EQ(line, expected);
  }

  kqtest::TempDir dir_;
  std::string database_;
};

std::vector<UnitRecord> Shift(const std::string& station, int count, int from = 0) {
  std::vector<UnitRecord> records;
  for (int i = from; i < from + count; ++i) {
    records.push_back(Record(station, "KQA" + std::to_string(10000 + i), i % 4 == 3 ? "failed" : "verified",
                             3 + i % 5, "2026-12-16T10:" + std::to_string(10 + i % 50) + ":00Z", 1,
                             i % 4 == 3 ? "program" : "verify", i % 4 == 3 ? "removed during programming" : ""));
  }
  return records;
}

TEST_F(LineTest, RecordsArriveOnceAndUnchangedAndTheOutboxEmpties) {
  std::vector<UnitRecord> records = Shift("line-1", 30);
  UnitRecord odd = Record("line \"1\" <b>", kOddSerial, "failed", 2.345, "2026-12-16T11:00:00Z", 2, "program",
                          "*** Error (OKQ) *** : Risc cmd NACK response recieved ***   ");
  odd.finishAction = "plug it in again: the station updates it";
  odd.retry = true;
  records.push_back(odd);
  auto store = Store("a.db", records);
  Said said;
  Forwarder forwarder(*store, Url(), said.Calls());
  forwarder.Start();
  int64_t waiting = -1;
  EXPECT_TRUE(forwarder.Drain(std::chrono::seconds(30), waiting)) << waiting;
  forwarder.Stop();
  EXPECT_EQ(said.Notices(), 0u);
  ExpectLineHoldsExactly(records);
  // Sent again (a station killed before it marked them): stored once.
  kqcli::LineDatabase database;
  std::string error;
  ASSERT_TRUE(database.Connect(Url(), error)) << error;
  ASSERT_TRUE(database.Insert(records, error)) << error;
  ExpectLineHoldsExactly(records);
  kqcli::RecordQuery bySerial;
  bySerial.serial = kOddSerial;
  std::vector<UnitRecord> found;
  ASSERT_TRUE(database.Query(bySerial, found, error)) << error;
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].serial.hex, odd.serial.hex);
}

// The owner makes the schema once; a station's role with SELECT and INSERT
// on the table (and SELECT on the schema's version) forwards from then on.
// Before that, the narrow role says what to do.
TEST_F(LineTest, ARoleWithOnlySelectAndInsertForwardsOnceTheOwnerMadeTheSchema) {
  std::string rows, error;
  const std::string role = "station_" + database_;
  ASSERT_TRUE(server->Sql("CREATE ROLE " + role + " LOGIN PASSWORD 'station-secret'", rows, error)) << error;
  const std::string url = server->Url(role, "station-secret", database_);
  kqcli::LineDatabase narrow;
  EXPECT_FALSE(narrow.Connect(url, error));
  EXPECT_NE(error.find("connect once with the database owner's role"), std::string::npos) << error;

  kqcli::LineDatabase owner;
  ASSERT_TRUE(owner.Connect(Url(), error)) << error;
  OwnerSql("GRANT SELECT, INSERT ON unit_runs TO " + role + "; GRANT SELECT ON kq_records_schema TO " + role);
  const std::vector<UnitRecord> records = Shift("narrow", 5);
  auto store = Store("n.db", records);
  Said said;
  Forwarder forwarder(*store, url, said.Calls());
  forwarder.Start();
  int64_t waiting = -1;
  EXPECT_TRUE(forwarder.Drain(std::chrono::seconds(30), waiting)) << waiting;
  forwarder.Stop();
  EXPECT_EQ(said.Notices(), 0u) << said.notices[0];
  ExpectLineHoldsExactly(records);
}

// A wrong password: one clear line and one event, the password in neither,
// tried again without more words; the records stay at the station.
TEST_F(LineTest, AWrongPasswordIsSaidOnceWithoutThePasswordAndNothingIsLost) {
  auto store = Store("w.db", Shift("line-1", 3));
  const std::string url = server->Url(kqtest::PgServer::kOwner, "Wr0ng-pa55", database_);
  Said said;
  Forwarder forwarder(*store, url, said.Calls());
  forwarder.Start();
  ASSERT_TRUE(Until([&] { return said.Notices() >= 1; }, 30));
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));  // two more tries
  forwarder.Stop();
  ASSERT_EQ(said.notices.size(), 1u);
  const std::string& notice = said.notices[0];
  EXPECT_EQ(notice.find("Wr0ng-pa55"), std::string::npos) << notice;
  EXPECT_NE(notice.find("password authentication failed"), std::string::npos) << notice;
  EXPECT_NE(notice.find("postgresql://kq_owner:***@127.0.0.1:"), std::string::npos) << notice;
  ASSERT_EQ(said.events.size(), 1u);
  EXPECT_EQ(said.events[0]["event"], "records_forwarding");
  EXPECT_EQ(said.events[0]["state"], "failing");
  EXPECT_EQ(said.events[0].dump().find("Wr0ng-pa55"), std::string::npos);
  EXPECT_EQ(Waiting(*store), 3);
  EXPECT_TRUE(Line().empty());
}

// The server stopped in the middle of a shift and started again: the
// station said so once, kept its records, and sent the backlog once the
// server was back; nothing lost, nothing doubled.
TEST_F(LineTest, AServerStoppedAndStartedAgainGetsTheBacklogOnce) {
  const std::vector<UnitRecord> before = Shift("line-1", 10), during = Shift("line-1", 20, 10);
  auto store = Store("s.db", before);
  Said said;
  Forwarder forwarder(*store, Url(), said.Calls());
  forwarder.Start();
  int64_t waiting = -1;
  ASSERT_TRUE(forwarder.Drain(std::chrono::seconds(30), waiting)) << waiting;
  std::string error;
  ASSERT_TRUE(server->Stop(error)) << error;
  for (const UnitRecord& record : during) {
    ASSERT_TRUE(store->Add(record, error)) << error;
    forwarder.Wake();
  }
  ASSERT_TRUE(Until([&] { return said.Notices() >= 1; }, 30));
  EXPECT_EQ(Waiting(*store), 20);
  ASSERT_TRUE(server->Start(error)) << error;
  ASSERT_TRUE(Until([&] { return Waiting(*store) == 0; }, 60));
  forwarder.Stop();
  ASSERT_EQ(said.notices.size(), 2u);
  EXPECT_NE(said.notices[1].find("forwarded to postgresql://kq_owner:***@"), std::string::npos) << said.notices[1];
  EXPECT_EQ(said.events.at(1)["state"], "resumed");
  std::vector<UnitRecord> all = before;
  all.insert(all.end(), during.begin(), during.end());
  ExpectLineHoldsExactly(all);
}

// Two stations that start at once against a database without the schema:
// one makes it, the other waits for it, both forward.
TEST_F(LineTest, TwoStationsMigrateAndForwardAtOnce) {
  const std::vector<UnitRecord> a = Shift("station-a", 40), b = Shift("station-b", 40);
  auto storeA = Store("a.db", a), storeB = Store("b.db", b);
  Said saidA, saidB;
  Forwarder one(*storeA, Url(), saidA.Calls()), two(*storeB, Url(), saidB.Calls());
  one.Start();
  two.Start();
  int64_t waiting = -1;
  EXPECT_TRUE(one.Drain(std::chrono::seconds(30), waiting)) << waiting;
  EXPECT_TRUE(two.Drain(std::chrono::seconds(30), waiting)) << waiting;
  EXPECT_EQ(saidA.Notices() + saidB.Notices(), 0u);
  std::vector<UnitRecord> all = a;
  all.insert(all.end(), b.begin(), b.end());
  ExpectLineHoldsExactly(all);
}

// A line database of a newer schema: refused, nothing sent.
TEST_F(LineTest, ANewerSchemaIsRefusedAndNothingIsSent) {
  std::string error;
  kqcli::LineDatabase database;
  ASSERT_TRUE(database.Connect(Url(), error)) << error;
  database.Disconnect();
  OwnerSql("UPDATE kq_records_schema SET version = 9");
  EXPECT_FALSE(database.Connect(Url(), error));
  EXPECT_EQ(error, "its records schema is version 9, newer than this program's (1): use a newer kq-flash-cli");
  auto store = Store("x.db", Shift("x", 2));
  Said said;
  Forwarder forwarder(*store, Url(), said.Calls());
  forwarder.Start();
  ASSERT_TRUE(Until([&] { return said.Notices() >= 1; }, 30));
  forwarder.Stop();
  EXPECT_NE(said.notices[0].find("newer than this program's"), std::string::npos);
  EXPECT_EQ(Waiting(*store), 2);
  EXPECT_EQ(OwnerSql("SELECT count(*) FROM unit_runs"), "0");
}

}  // namespace
