#include "cli/records/local_store.h"

#include <algorithm>

namespace kqcli {
namespace {

// Marks the file as this program's records ("KQFR").
constexpr int64_t kApplicationId = 0x4B514652;

const ColumnTypes kSqliteTypes{"TEXT", "INTEGER", "REAL", "INTEGER"};

std::string CreateSql() {
  return std::string("CREATE TABLE ") + kRunsTable + " (id INTEGER PRIMARY KEY, " +
         ColumnDefinitions(kSqliteTypes) + ", forwarded INTEGER NOT NULL DEFAULT 0, UNIQUE (" + kRunKey +
         "));\n"
         "CREATE INDEX unit_runs_time ON unit_runs (time);\n"
         "CREATE INDEX unit_runs_serial ON unit_runs (serial);\n"
         "CREATE INDEX unit_runs_outbox ON unit_runs (id) WHERE forwarded = 0;\n"
         "PRAGMA application_id = " +
         std::to_string(kApplicationId) + ";\nPRAGMA user_version = " + std::to_string(kLocalSchemaVersion) + ";\n";
}

// Schema 1 to 2: the real cause of a failure.
constexpr char kLocalAddCause[] =
    "ALTER TABLE unit_runs ADD COLUMN cause TEXT;\n"
    "ALTER TABLE unit_runs ADD COLUMN cause_sentence TEXT;\n"
    "ALTER TABLE unit_runs ADD COLUMN cause_sentence_hex TEXT;\n"
    "PRAGMA user_version = 2;\n";

}  // namespace

bool LocalStore::Open(const std::string& path, Access access, std::string& error) {
  const int flags = access == Access::Write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
  std::lock_guard<std::mutex> lock(mutex_);
  sqlite::Db db;
  if (!sqlite::Open(path, flags, db, error)) return false;
  db_ = std::move(db);
  sqlite3_busy_timeout(db_.get(), 10000);  // another process holds the write lock a moment
  bool ok = CheckFile(error);
  if (ok && access == Access::Read) ok = CheckReadable(error);
  if (ok && access == Access::Write) {
    if (sqlite3_db_readonly(db_.get(), "main") == 1) {
      error = "this user may not write it";
      ok = false;
    }
    // A station appends for a whole shift: its page cache stays small and
    // fixed (appends touch the last pages) instead of growing with the
    // file up to SQLite's 2 MB.
    ok = ok &&
         sqlite::Exec(db_.get(), "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA cache_size = -256;",
                      error) &&
         Migrate(error) &&
         sqlite::Prepare(db_.get(),
                         std::string("INSERT INTO ") + kRunsTable + " (" + ColumnList() + ") VALUES (" +
                             ColumnParameters() + ")",
                         insert_, error);
  }
  if (!ok) {
    insert_.reset();
    db_.reset();
  }
  return ok;
}

// Reads before anything is written: another file is left as it was.
bool LocalStore::CheckFile(std::string& error) {
  int64_t version = 0, application = 0, tables = 0;
  if (!sqlite::QueryInteger(db_.get(), "PRAGMA user_version", version, error) ||
      !sqlite::QueryInteger(db_.get(), "PRAGMA application_id", application, error) ||
      !sqlite::QueryInteger(db_.get(), "SELECT count(*) FROM sqlite_schema", tables, error)) {
    return false;
  }
  if (application != kApplicationId && (application != 0 || tables > 0)) {
    error = "an SQLite database of another program, not a records file";
    return false;
  }
  if (version > kLocalSchemaVersion) {
    error = "its schema is version " + std::to_string(version) + ", newer than this program's (" +
            std::to_string(kLocalSchemaVersion) + "): use a newer kq-flash-cli";
    return false;
  }
  return true;
}

// A file of an older schema lacks columns a read asks for; a run that
// records into it brings it up to date.
bool LocalStore::CheckReadable(std::string& error) {
  int64_t version = 0;
  if (!sqlite::QueryInteger(db_.get(), "PRAGMA user_version", version, error)) return false;
  if (version == 0 || version == kLocalSchemaVersion) return true;
  error = "its schema is version " + std::to_string(version) + ", older than this program's (" +
          std::to_string(kLocalSchemaVersion) + "): a run with --records on it brings it up to date";
  return false;
}

bool LocalStore::Migrate(std::string& error) {
  sqlite::Transaction transaction(db_.get());
  if (!transaction.Begin(error)) return false;
  int64_t version = 0;
  // Another process may have migrated it since the check.
  if (!sqlite::QueryInteger(db_.get(), "PRAGMA user_version", version, error)) return false;
  if (version == 0 && !sqlite::Exec(db_.get(), CreateSql(), error)) return false;
  if (version == 1 && !sqlite::Exec(db_.get(), kLocalAddCause, error)) return false;
  return transaction.Commit(error);
}

bool LocalStore::Add(const UnitRecord& record, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!insert_) {
    error = "the records file is not open for writing";
    return false;
  }
  sqlite3_stmt* statement = insert_.get();
  sqlite3_reset(statement);
  const std::vector<ColumnValue> values = RecordValues(record);
  for (size_t i = 0; i < values.size(); ++i) {
    if (!sqlite::Bind(statement, static_cast<int>(i + 1), values[i])) {
      error = sqlite3_errmsg(db_.get());
      return false;
    }
  }
  // Outside a transaction the insert commits by itself, through the WAL,
  // synced to the disk (synchronous FULL) before step returns.
  const bool ok = sqlite::Done(db_.get(), statement, error);
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  return ok;
}

bool LocalStore::Prepare(const std::string& sql, const std::vector<std::string>& parameters,
                         sqlite::Statement& statement, std::string& error) {
  if (!sqlite::Prepare(db_.get(), sql, statement, error)) return false;
  for (size_t i = 0; i < parameters.size(); ++i) {
    sqlite::Bind(statement.get(), static_cast<int>(i + 1), ColumnValue::Str(parameters[i]));
  }
  return true;
}

bool LocalStore::Select(const std::string& tail, const std::vector<std::string>& parameters,
                        std::vector<UnitRecord>& records, std::string& error) {
  records.clear();
  sqlite::Statement statement;
  if (!Prepare("SELECT id, " + ColumnList() + " FROM " + kRunsTable + tail, parameters, statement, error)) {
    return false;
  }
  const int columns = static_cast<int>(RecordColumns().size());
  int code;
  while ((code = sqlite3_step(statement.get())) == SQLITE_ROW) {
    std::vector<ColumnValue> values;
    values.reserve(static_cast<size_t>(columns));
    for (int i = 0; i < columns; ++i) values.push_back(sqlite::Column(statement.get(), i + 1));
    records.push_back(RecordFromValues(std::move(values), sqlite3_column_int64(statement.get(), 0)));
  }
  if (code == SQLITE_DONE) return true;
  error = sqlite3_errmsg(db_.get());
  return false;
}

bool LocalStore::Query(const RecordQuery& query, std::vector<UnitRecord>& records, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> parameters;
  // Room for them all at once: a report reads a whole shift, and a vector
  // that grows moves every record it holds each time. Not for the newest few
  // (the page's API): counting a large store's rows costs twenty times the
  // rows it asks for.
  if (query.limit == 0) {
    sqlite::Statement count;
    if (!Prepare(std::string("SELECT count(*) FROM ") + kRunsTable + QueryWhere(query, parameters), parameters, count,
                 error)) {
      return false;
    }
    if (sqlite3_step(count.get()) == SQLITE_ROW) {
      records.reserve(static_cast<size_t>(sqlite3_column_int64(count.get(), 0)));
    }
  }
  const std::string tail = QueryTail(query, parameters);
  if (!Select(tail, parameters, records, error)) return false;
  std::reverse(records.begin(), records.end());
  return true;
}

bool LocalStore::Unforwarded(size_t limit, std::vector<UnitRecord>& records, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  return Select(" WHERE forwarded = 0 ORDER BY id LIMIT " + std::to_string(limit), {}, records, error);
}

bool LocalStore::CountUnforwarded(int64_t& count, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  return sqlite::QueryInteger(db_.get(), "SELECT count(*) FROM unit_runs WHERE forwarded = 0", count, error);
}

bool LocalStore::MarkForwarded(const std::vector<int64_t>& ids, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  sqlite::Transaction transaction(db_.get());
  sqlite::Statement mark;
  if (!transaction.Begin(error) ||
      !sqlite::Prepare(db_.get(), "UPDATE unit_runs SET forwarded = 1 WHERE id = $1", mark, error)) {
    return false;
  }
  for (int64_t id : ids) {
    sqlite3_reset(mark.get());
    sqlite::Bind(mark.get(), 1, ColumnValue::Int(id));
    if (!sqlite::Done(db_.get(), mark.get(), error)) return false;
  }
  return transaction.Commit(error);
}

}  // namespace kqcli
