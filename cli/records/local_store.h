#pragma once
// The station's own store of records: an SQLite file with the table
// unit_runs, written first (every record committed, synchronous FULL, before
// the unit's end is final) and read by reports, the station's API and the
// forwarding to the line's database (an outbox: a record is marked
// forwarded once the line's database has confirmed it). WAL journal, so that
// a report may read while a station writes; several processes may share the
// file. The schema is versioned (PRAGMA user_version) and migrated on open.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "cli/records/record_query.h"
#include "cli/records/sqlite_handles.h"
#include "cli/records/unit_record.h"

namespace kqcli {

// The store's schema version that this program writes and reads.
inline constexpr int kLocalSchemaVersion = 1;

class LocalStore {
 public:
  enum class Access { Write, Read };

  // Opens (with Write: creates and migrates) the store. A file that is not
  // an SQLite database, is another program's, or has a newer schema than
  // this program knows is refused with nothing written to it.
  bool Open(const std::string& path, Access access, std::string& error);
  bool IsOpen() const { return db_ != nullptr; }

  // Adds a record, committed to the disk before it returns. Safe from
  // several threads.
  bool Add(const UnitRecord& record, std::string& error);

  // The records a query selects, oldest first.
  bool Query(const RecordQuery& query, std::vector<UnitRecord>& records, std::string& error);

  // The outbox: up to limit records not yet forwarded, oldest first.
  bool Unforwarded(size_t limit, std::vector<UnitRecord>& records, std::string& error);
  bool CountUnforwarded(int64_t& count, std::string& error);
  // These rows were confirmed by the line's database.
  bool MarkForwarded(const std::vector<int64_t>& ids, std::string& error);

 private:
  bool CheckFile(std::string& error);
  bool Migrate(std::string& error);
  bool Prepare(const std::string& sql, const std::vector<std::string>& parameters, sqlite::Statement& statement,
               std::string& error);
  bool Select(const std::string& tail, const std::vector<std::string>& parameters,
              std::vector<UnitRecord>& records, std::string& error);

  std::mutex mutex_;
  sqlite::Db db_;
  sqlite::Statement insert_;
};

}  // namespace kqcli
