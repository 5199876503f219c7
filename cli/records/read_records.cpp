/*
 * Opens one of the two stores for a single query and closes it on return; the query runs only if
 * opening succeeded, and otherwise error holds the reason.
 */
#include "cli/records/read_records.h"

#include "cli/records/line_database.h"
#include "cli/records/local_store.h"

namespace kqcli {

bool ReadRecords(const std::string& path, const std::string& url, const RecordQuery& query,
                 std::vector<UnitRecord>& records, std::string& error) {
  if (!path.empty()) {
    LocalStore store;
    return store.Open(path, LocalStore::Access::Read, error) && store.Query(query, records, error);
  }
  LineDatabase database;
  return database.Connect(url, error) && database.Query(query, records, error);
}

}  // namespace kqcli
