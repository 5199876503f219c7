#pragma once
// The line's PostgreSQL database, where every station's records meet: the
// same table unit_runs, keyed by (station, run id, unit, attempt), so that a
// record sent twice is stored once. The schema is created or migrated by
// whichever program connects first with a role that may (under an advisory
// lock, so two stations starting at once do not race); a role with only
// SELECT and INSERT works once it exists.
#include <atomic>
#include <string>
#include <vector>

#include "cli/records/pg_handles.h"
#include "cli/records/record_query.h"
#include "cli/records/unit_record.h"

namespace kqcli {

// The line database's schema version that this program writes and reads.
inline constexpr int kLineSchemaVersion = 1;

class LineDatabase {
 public:
  // stop (may be null) ends any call early.
  explicit LineDatabase(const std::atomic<bool>* stop = nullptr) : stop_(stop) {}

  // Connects and makes sure of the schema (a newer one is refused).
  bool Connect(const std::string& url, std::string& error);
  bool Connected() const { return connection_ != nullptr; }
  void Disconnect() { connection_.reset(); }

  // Stores the records in one transaction; those already there stay as
  // they are. True once the server has committed them.
  bool Insert(const std::vector<UnitRecord>& records, std::string& error);

  // The records a query selects, oldest first.
  bool Query(const RecordQuery& query, std::vector<UnitRecord>& records, std::string& error);

 private:
  bool EnsureSchema(std::string& error);
  bool Exec(const std::string& sql, const std::vector<const char*>& parameters, pg::Result& result,
            std::string& error);

  const std::atomic<bool>* stop_;
  pg::Connection connection_;
};

}  // namespace kqcli
