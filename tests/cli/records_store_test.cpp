// The station's SQLite store: records in and out unchanged, the unique key,
// the files it refuses without changing them; and reports over a small
// store in every format, each parsed back by a reader of its own (CSV by
// Python's csv module, JUnit by an XML parser).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/records/local_store.h"
#include "cli/records/record_lists.h"
#include "cli/records/report_text.h"
#include "cli/records/sqlite_handles.h"
#include "testkit/temp_dir.h"
#include "tests/cli/records_fixtures.h"

namespace {

using kqcli::LocalStore;
using kqcli::UnitRecord;
using nlohmann::json;
using recordstest::kOddSerial;
using recordstest::Record;

// Reads the file in binary so that no byte is translated. A file that cannot be opened gives an
// empty string.
std::string Bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Texts read back by Python's own readers, all in one start of Python:
// each {"csv": text} becomes its rows (the csv module), each {"junit": xml}
// its suites, test cases and failures (an XML parser).
json ReadBack(const json& items) {
  kqtest::TempDir dir;
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before Python starts.
  std::ofstream(dir.File("in.json"), std::ios::binary) << items.dump();
  // The rows are split with their line ends kept, because a quoted field may itself contain line
  // ends and the csv module has to see them to give the field back unchanged.
  std::ofstream(dir.File("read.py")) << R"(import csv, json, sys, xml.etree.ElementTree as ET
def junit(text):
    root = ET.fromstring(text.encode('utf-8'))
    out = {'tests': root.get('tests'), 'failures': root.get('failures'), 'suites': []}
    for s in root.findall('testsuite'):
        cases = []
        for c in s.findall('testcase'):
            f, k = c.find('failure'), c.find('skipped')
            cases.append({'name': c.get('name'), 'skipped': k is not None,
                          'failure': None if f is None else [f.get('type'), f.get('message')]})
        out['suites'].append({'name': s.get('name'), 'tests': s.get('tests'), 'cases': cases})
    return out
items = json.load(open(sys.argv[1], encoding='utf-8'))
print(json.dumps([list(csv.reader(i['csv'].splitlines(keepends=True))) if 'csv' in i else junit(i['junit'])
                  for i in items]))
)";
  FILE* pipe = popen(("python3 " + dir.File("read.py") + " " + dir.File("in.json")).c_str(), "r");
  std::string out;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  // The output has been read to its end before pclose, so Python cannot be stuck on a full pipe. A
  // status other than 0 means the script failed, for instance on XML that does not parse.
  EXPECT_EQ(pclose(pipe), 0) << out;
  return json::parse(out);
}

// gtest builds a new fixture for each test, so each starts with an empty folder. The helpers open
// records.db anew on every call, so records pass through the file and not through a store kept in
// memory.
class StoreTest : public ::testing::Test {
 protected:
  // Opening for writing also creates the store when the file is not there yet.
  bool OpenStore(LocalStore& store, std::string& error) {
    return store.Open(dir_.File("records.db"), LocalStore::Access::Write, error);
  }
  // Adds to whatever the store holds; an empty list just creates it. A failed ASSERT leaves this
  // helper alone and not the test, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void Fill(const std::vector<UnitRecord>& records) {
    LocalStore store;
    std::string error;
    ASSERT_TRUE(OpenStore(store, error)) << error;
    for (const UnitRecord& record : records) ASSERT_TRUE(store.Add(record, error)) << error;
  }
  // The default query selects every record. The checks are EXPECT because ASSERT cannot be used in
  // a function that returns a value.
  std::vector<UnitRecord> All(kqcli::RecordQuery query = {}) {
    LocalStore store;
    std::string error;
    std::vector<UnitRecord> records;
    EXPECT_TRUE(store.Open(dir_.File("records.db"), LocalStore::Access::Read, error)) << error;
    EXPECT_TRUE(store.Query(query, records, error)) << error;
    return records;
  }
  kqtest::TempDir dir_;
};

TEST_F(StoreTest, ARecordComesBackAsItWentInAndItsKeyIsStoredOnce) {
  // The values most likely to be changed on the way: quotes and markup in the station, control
  // bytes in the serial number, and blanks at the end of the error that must not be trimmed.
  UnitRecord odd = Record("line \"1\" <b>", kOddSerial, "failed", 2.345, "2026-12-16T10:00:00Z", 1, "program",
                       "*** Error (OKQ) *** : Risc cmd NACK response recieved ***   ");
  odd.finishAction = "plug it in again: the station updates it";
  odd.retry = true;
  odd.buildAfter.reset();
  const UnitRecord plain = Record("line-2", "KQA01234", "verified", 4.5, "2026-12-16T10:01:00Z");
  ASSERT_NO_FATAL_FAILURE(Fill({odd, plain}));
  std::vector<UnitRecord> back = All();
  ASSERT_EQ(back.size(), 2u);
  EXPECT_GT(back[0].id, 0);
  // The store assigns the ids, while the records made here have none. They are cleared so that the
  // comparison covers all the other fields.
  back[0].id = back[1].id = 0;
  EXPECT_EQ(back[0], odd);
  EXPECT_EQ(back[1], plain);
  // The serial number contains the byte ff, which is not valid UTF-8, so the hex form is what
  // preserves it: 4b is the K at the start, and ff stands before the closing 3b2d2d.
  EXPECT_EQ(back[0].serial.hex, "4b2251273c623e26616d703b3c2f623e2c011b5b324a090d0a7fff3b2d2d");

  LocalStore store;
  std::string error;
  ASSERT_TRUE(OpenStore(store, error)) << error;
  // The refusal comes from the database's own constraint, as the word UNIQUE in SQLite's message
  // shows.
  EXPECT_FALSE(store.Add(plain, error)) << "the same station, run, unit and attempt twice";
  EXPECT_NE(error.find("UNIQUE"), std::string::npos) << error;
  // --history finds the odd serial number by its exact bytes.
  kqcli::RecordQuery bySerial;
  // The query takes the raw bytes and not the escaped text that a record shows.
  bySerial.serial = kOddSerial;
  ASSERT_EQ(All(bySerial).size(), 1u);
  bySerial.serial = "KQA01234";
  EXPECT_EQ(All(bySerial).size(), 1u);
}

// Files that are not a records store of this program: refused with the
// reason, and left byte for byte as they were.
TEST_F(StoreTest, FilesThatAreNoStoreOfOursAreRefusedAndLeftAsTheyWere) {
  const std::string text = dir_.File("notes.txt");
  std::ofstream(text) << "not a database at all, but long enough to have a header's worth of bytes in it\n";
  const std::string other = dir_.File("other.db");
  const std::string newer = dir_.File("newer.db");
  {
    // A valid SQLite database with a table of its own. It opens without trouble, so the store has
    // to recognise by its content that the file belongs to something else.
    kqcli::sqlite::Db db;
    std::string error;
    ASSERT_TRUE(kqcli::sqlite::Open(other, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, db, error));
    ASSERT_TRUE(kqcli::sqlite::Exec(db.get(), "CREATE TABLE t (x); INSERT INTO t VALUES (1);", error));
  }
  ASSERT_NO_FATAL_FAILURE(Fill({}));
  {
    kqcli::sqlite::Db db;
    std::string error;
    ASSERT_TRUE(kqcli::sqlite::Open(dir_.File("records.db"), SQLITE_OPEN_READWRITE, db, error));
    // user_version 7 makes this a store from a later schema. Journal mode DELETE leaves no
    // write-ahead log beside the file, so renaming that one file moves the whole database.
    ASSERT_TRUE(kqcli::sqlite::Exec(db.get(), "PRAGMA user_version = 7; PRAGMA journal_mode = DELETE;", error));
  }
  // With records.db moved away, the Fill further down creates a new store instead of meeting the
  // one with version 7.
  ASSERT_EQ(std::rename(dir_.File("records.db").c_str(), newer.c_str()), 0);
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {text, "file is not a database"},
      {other, "an SQLite database of another program, not a records file"},
      {newer, "its schema is version 7, newer than this program's (1): use a newer kq-flash-cli"},
  };
  for (const Case& c : cases) {
    // Both kinds of access must refuse with the same reason. Opening for writing is the harder
    // case, as it must decide before it creates or alters anything.
    for (const auto access : {LocalStore::Access::Write, LocalStore::Access::Read}) {
      SCOPED_TRACE(c.path);
      // Taken anew for each access, so a change is reported at the access that made it.
      const std::string before = Bytes(c.path);
      LocalStore store;
      std::string error;
      EXPECT_FALSE(store.Open(c.path, access, error));
      EXPECT_EQ(error, c.reason);
      EXPECT_EQ(Bytes(c.path), before);
    }
  }
  // A store this user may read but not write is not one to record in.
  ASSERT_NO_FATAL_FAILURE(Fill({}));
  // Root may write whatever the mode bits say, so the case would not hold there. For other users
  // SQLite can fall back to opening a write-protected file read-only, and the store must not take
  // that for success.
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(dir_.File("records.db").c_str(), 0444), 0);
    LocalStore store;
    std::string error;
    EXPECT_FALSE(OpenStore(store, error));
  }
}

// The outbox: what is not forwarded yet, oldest first, until marked.
TEST_F(StoreTest, TheOutboxHoldsWhatIsNotForwardedUntilItIsMarked) {
  LocalStore store;
  std::string error;
  ASSERT_TRUE(OpenStore(store, error)) << error;
  // Five records one second apart, SN0 to SN4, so that the oldest is known.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(store.Add(Record("s", "SN" + std::to_string(i), "verified", 1, "2026-12-16T10:00:0" + std::to_string(i) + "Z"),
                          error));
  }
  std::vector<UnitRecord> waiting;
  ASSERT_TRUE(store.Unforwarded(3, waiting, error)) << error;
  ASSERT_EQ(waiting.size(), 3u);
  EXPECT_EQ(waiting[0].serial.text, "SN0");
  // Marking goes by the ids the store gave out, so it touches exactly the records that were
  // fetched. 5 less 3 leaves the 2 counted below.
  ASSERT_TRUE(store.MarkForwarded({waiting[0].id, waiting[1].id, waiting[2].id}, error)) << error;
  int64_t count = 0;
  ASSERT_TRUE(store.CountUnforwarded(count, error));
  EXPECT_EQ(count, 2);
  // A limit above what is left gives just the rest. The vector still held three records, so the
  // size of 2 also shows that it is replaced and not added to.
  ASSERT_TRUE(store.Unforwarded(10, waiting, error));
  ASSERT_EQ(waiting.size(), 2u);
  EXPECT_EQ(waiting[0].serial.text, "SN3");
}

// The report over a small store, case by case, in every format.
TEST_F(StoreTest, ReportsCountRunsUnitsAndTimesInEveryFormat) {
  // csv leaves out the header row. Its last row, with an empty station, is the total over all
  // stations.
  struct Case {
    const char* name;
    std::vector<UnitRecord> records;
    kqcli::RecordQuery query;
    // runs, units, verified, failed per station, in name order; then the whole
    std::vector<std::vector<std::string>> csv;
    std::map<std::string, size_t> phases;  // of the whole
    int junitFailures;
  };
  // The cases add the last digit of the seconds and the Z.
  const std::string kT = "2026-12-16T10:00:0";
  // One station: 2 of 3 units verified is 0.6667, and the median of 4 and 6 is 5.000, so the
  // failed run's 0.5 s is not counted. Two stations: programming_needed counts as a run and a unit
  // but not as failed, so B has yield 0.5000 with 0 failures. Retried unit: two runs of one unit
  // that ended verified give yield 1.0000, while the failed attempt still appears in the phases
  // and as a JUnit failure.
  const std::vector<Case> cases = {
      {"empty store", {}, {}, {{"", "0", "0", "0", "0", "", "", ""}}, {}, 0},
      {"one station",
       {Record("A", "U1", "verified", 4, kT + "1Z"), Record("A", "U2", "verified", 6, kT + "2Z"),
        Record("A", "U3", "failed", 0.5, kT + "3Z", 1, "program", "removed during programming: the flash is incomplete")},
       {},
       {{"A", "3", "3", "2", "1", "0.6667", "5.000", "6.000"}, {"", "3", "3", "2", "1", "0.6667", "5.000", "6.000"}},
       {{"program", 1}},
       1},
      {"two stations",
       {Record("B", "U1", "verified", 3, kT + "1Z"), Record("A", "U2", "verified", 5, kT + "2Z"),
        Record("B", "U3", "programming_needed", 0.1, kT + "3Z", 1, "check"), Record("A", kOddSerial, "verified", 7, kT + "4Z")},
       {},
       {{"A", "2", "2", "2", "0", "1.0000", "6.000", "7.000"},
        {"B", "2", "2", "1", "0", "0.5000", "3.000", "3.000"},
        {"", "4", "4", "3", "0", "0.7500", "5.000", "7.000"}},
       {},
       0},
      {"a --since that excludes all",
       {Record("A", "U1", "verified", 4, kT + "1Z")},
       {"2027-01-01T00:00:00Z", "", "", "", 0},
       {{"", "0", "0", "0", "0", "", "", ""}},
       {},
       0},
      {"a unit retried",
       {Record("A", "U1", "failed", 1, kT + "1Z", 1, "erase", "*** Error (SER) *** : TIMEOUT during data reception "),
        Record("A", "U1", "verified", 5, kT + "2Z", 2)},
       {},
       {{"A", "2", "1", "1", "0", "1.0000", "5.000", "5.000"}, {"", "2", "1", "1", "0", "1.0000", "5.000", "5.000"}},
       {{"erase", 1}},
       1},
  };
  // Two texts go in per case, so case n has its CSV at 2n and its JUnit at 2n + 1. Collecting them
  // first lets one start of Python read them all.
  json texts = json::array();
  std::vector<std::vector<UnitRecord>> selected;
  for (const Case& c : cases) {
    // Fill adds to an existing store, so the records of the case before have to go first.
    std::remove(dir_.File("records.db").c_str());
    ASSERT_NO_FATAL_FAILURE(Fill(c.records));
    // Kept for the second loop, since the store itself is replaced on the next turn.
    selected.push_back(All(c.query));
    texts.push_back({{"csv", kqcli::ReportCsv(kqcli::MakeShiftReport(selected.back()))}});
    texts.push_back({{"junit", kqcli::RecordsJunit(selected.back())}});
  }
  const json read = ReadBack(texts);
  for (size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.name);
    const std::vector<UnitRecord>& records = selected[n];
    const kqcli::ShiftReport report = kqcli::MakeShiftReport(records);

    const json& rows = read[2 * n];
    // One more for the header. This is an ASSERT because the loop below indexes the rows.
    ASSERT_EQ(rows.size(), c.csv.size() + 1);
    EXPECT_EQ(rows[0], json({"station", "runs", "units", "verified", "failed", "yield", "median_seconds",
                             "p95_seconds"}));
    for (size_t i = 0; i < c.csv.size(); ++i) EXPECT_EQ(rows[i + 1], json(c.csv[i]));

    const json object = json::parse(kqcli::ReportJson(report, {c.query.since, "", ""}));
    EXPECT_EQ(object["total"]["runs"], records.size());
    EXPECT_EQ(object["total"]["failures_by_phase"], json(c.phases));
    // A single expected row is the total alone, so there are no stations. Otherwise all rows but
    // the total are stations: three rows mean two.
    EXPECT_EQ(object["stations"].size(), c.csv.size() == 1 ? 0u : c.csv.size() - 1);
    EXPECT_EQ(object["since"], c.query.since.empty() ? json(nullptr) : json(c.query.since));

    const json& junit = read[2 * n + 1];
    // XML attributes are text, so the numbers are compared as strings.
    EXPECT_EQ(junit["tests"], std::to_string(records.size()));
    EXPECT_EQ(junit["failures"], std::to_string(c.junitFailures));
    // Each record is a test case of its own, so the unit with two attempts counts twice here.
    size_t testCases = 0;
    for (const json& suite : junit["suites"]) testCases += suite["cases"].size();
    EXPECT_EQ(testCases, records.size());

    const std::string table = kqcli::ReportTable(report, {c.query.since, "", ""});
    EXPECT_EQ(table.find('\x1b'), std::string::npos) << "no control byte reaches a terminal";
  }
}

// What a failure says in JUnit, and every field of a record in the records'
// CSV, the odd serial number among them, read back as it went in.
TEST_F(StoreTest, JunitCarriesTheFailureAndCsvEveryFieldExactly) {
  const UnitRecord failed = Record("A", kOddSerial, "failed", 1.5, "2026-12-16T10:00:00Z", 2, "program",
                                "*** Error (OKQ) *** : Risc cmd NACK response recieved ***");
  const UnitRecord needed = Record("A", "U2", "programming_needed", 0.2, "2026-12-16T10:00:01Z", 1, "check");
  // Both texts share one start of Python; the results come back in the same order.
  const json read = ReadBack(json::array({{{"junit", kqcli::RecordsJunit({failed, needed})}},
                                          {{"csv", kqcli::RecordsCsv({failed})}}}));
  const json& junit = read[0];
  // Both records are from station A and so share one suite. The ASSERT guards the indexing that
  // follows.
  ASSERT_EQ(junit["suites"].size(), 1u);
  const json& cases = junit["suites"][0]["cases"];
  // The failure's type is the phase it happened in, and its message is the error text.
  EXPECT_EQ(cases[0]["failure"], json({"program", "*** Error (OKQ) *** : Risc cmd NACK response recieved ***"}));
  // XML 1.0 does not allow control characters such as 01 and 1b, so the name shows them as visible
  // \x escapes. The quotes and markup come back as they were once the parser has undone its own
  // escaping.
  EXPECT_NE(cases[0]["name"].get<std::string>().find("K\"Q'<b>&amp;</b>,\\x01\\x1b[2J"), std::string::npos)
      << cases[0]["name"];
  // A unit that still needs programming has not failed, so it is reported as skipped.
  EXPECT_EQ(cases[1]["skipped"], true);

  const json& rows = read[1];
  ASSERT_EQ(rows.size(), 2u);
  // Fields are looked up by the header's names, so the order of the columns may change without
  // breaking the test.
  std::map<std::string, std::string> fields;
  for (size_t i = 0; i < rows[0].size(); ++i) fields[rows[0][i]] = rows[1][i];
  EXPECT_EQ(fields["serial"], failed.serial.text);
  EXPECT_EQ(fields["serial_hex"], failed.serial.hex);
  EXPECT_EQ(fields["finish_command"], failed.finishCommand.text);
  EXPECT_EQ(fields["attempt"], "2");
  EXPECT_EQ(fields["flash_incomplete"], "true");
  // A run that was not verified has no build afterwards, which CSV shows as an empty field.
  EXPECT_EQ(fields["build_after"], "");
  EXPECT_EQ(fields["seconds"], "1.500");
  EXPECT_EQ(json::parse(kqcli::RecordsJson({failed}))[0], kqcli::RecordObject(failed));
}

}  // namespace
