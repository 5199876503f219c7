/*
 * Makes up unit records from an index alone and writes a whole shift of them into a store.
 * ShiftRecord uses no randomness or clock, so the same i and count give the same record. FillStore
 * lets LocalStore open the path first, then inserts through a connection of its own with one
 * prepared statement.
 */
#include "bench/shift_store.h"

#include <cstdio>
#include <vector>

#include "cli/records/local_store.h"
#include "cli/records/record_columns.h"
#include "cli/records/sqlite_handles.h"

namespace bench {

using kqcli::LocalStore;
using kqcli::UnitRecord;

// count must not be zero, as the time of day is divided by it; FillStore with a count of 0 never
// gets here.
UnitRecord ShiftRecord(size_t i, size_t count) {
  static const char* const kPhases[] = {"check", "erase", "program", "verify"};
  static const char* const kErrors[] = {"no answer from the unit within 100 ms", "verify mismatch at word 0x01F2A0",
                                        "the unit refused the erase", "removed during programming"};
  // Records 18 and 19 of each twenty are one unit: i = 18 fails on the line, and i = 19 takes unit
  // 18 again, so both carry KQA0000018 and station-09.
  const bool second = i % 20 == 19, lineFailure = i % 20 == 18;
  const size_t unit = second ? i - 1 : i;
  UnitRecord r;
  char name[48];
  std::snprintf(name, sizeof name, "station-%02zu", unit % 10 + 1);
  r.station = name;
  r.runId = "run-" + r.station;
  std::snprintf(name, sizeof name, "KQA%07zu", unit);
  r.unit = name;
  r.serial = kqcli::DeviceTextOf(name);
  r.attempt = second ? 2 : 1;
  // Spreads the records evenly in rising order: i = 500 of 1000 gives 43199, which is 11:59:59.
  const size_t second_of_day = i * 86399 / count % 86400;
  std::snprintf(name, sizeof name, "2026-12-17T%02zu:%02zu:%02zuZ", second_of_day / 3600, second_of_day / 60 % 60,
                second_of_day % 60);
  r.time = name;
  r.host = kqcli::DeviceTextOf("host-" + r.station);
  r.path = kqcli::DeviceTextOf("/dev/ttyUSB0");
  r.usbPath = kqcli::DeviceTextOf("1-2.4");
  r.variant = "ferro";
  r.buildBefore = 12;
  r.phase = "verify";
  const bool failed = lineFailure || (i % 12 == 5 && !second);
  if (failed) {
    r.result = "failed";
    r.exitCode = 1;
    r.phase = lineFailure ? "program" : kPhases[i / 12 % 4];
    r.error = kqcli::DeviceTextOf(lineFailure ? kErrors[0] : kErrors[i / 12 % 4]);
    r.flashIncomplete = r.phase == "program" || r.phase == "erase";
    if (r.flashIncomplete) r.finishCommand = kqcli::DeviceTextOf(std::string("kq-flash-cli --serial ") + r.unit + " --yes");
    r.retry = lineFailure;
  } else {
    r.result = "verified";
    r.buildAfter = 13;
  }
  r.seconds = 44.0 + static_cast<double>(i % 97) * 0.1;
  r.imageSha256 = "5f0c0a1e7d3b9c2a8e4f6d1b3a5c7e9f0b2d4f6a8c0e2b4d6f8a0c2e4b6d8f0a";
  r.programVersion = "Version v2.0";
  return r;
}

// Filled in one transaction: a record at a time, each synced, would take minutes.
bool FillStore(const std::string& path, size_t count, std::string& error) {
  {
    // The block ends this object's life before the second connection opens the same path.
    LocalStore store;
    if (!store.Open(path, LocalStore::Access::Write, error)) return false;
  }
  namespace sqlite = kqcli::sqlite;
  sqlite::Db db;
  sqlite::Statement insert;
  if (!sqlite::Open(path, SQLITE_OPEN_READWRITE, db, error) ||
      !sqlite::Prepare(db.get(),
                       std::string("INSERT INTO ") + kqcli::kRunsTable + " (" + kqcli::ColumnList() + ") VALUES (" +
                           kqcli::ColumnParameters() + ")",
                       insert, error)) {
    return false;
  }
  sqlite::Transaction transaction(db.get());
  if (!transaction.Begin(error)) return false;
  for (size_t i = 0; i < count; ++i) {
    const std::vector<kqcli::ColumnValue> values = kqcli::RecordValues(ShiftRecord(i, count));
    // A statement that has been stepped must be reset before SQLite takes new bindings; its
    // parameters count from 1, hence c + 1.
    sqlite3_reset(insert.get());
    for (size_t c = 0; c < values.size(); ++c) sqlite::Bind(insert.get(), static_cast<int>(c + 1), values[c]);
    if (!sqlite::Done(db.get(), insert.get(), error)) return false;
  }
  return transaction.Commit(error);
}

}  // namespace bench
