/*
 * Wraps the SQLite C calls for opening, running, binding and reading, with false and an error text
 * on most failures. A statement goes through Prepare, then Bind for its parameters, then Done or
 * single steps with Column. Transaction rolls back on destruction unless Commit succeeded.
 */
#include "cli/records/sqlite_handles.h"

namespace kqcli::sqlite {

bool Open(const std::string& path, int flags, Db& db, std::string& error) {
  sqlite3* raw = nullptr;
  const int code = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  db.reset(raw);  // closed even when the open failed
  if (code == SQLITE_OK) return true;
  // SQLite may give no handle at all, for instance when memory runs out; the text then comes from
  // the code alone.
  error = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(code);
  return false;
}

bool Exec(sqlite3* db, const std::string& sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  // The message is SQLite's allocation, so it is copied into error before being freed; freeing
  // null does nothing.
  error = message != nullptr ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return false;
}

bool Prepare(sqlite3* db, const std::string& sql, Statement& statement, std::string& error) {
  sqlite3_stmt* raw = nullptr;
  const int code = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
  statement.reset(raw);
  if (code == SQLITE_OK) return true;
  error = sqlite3_errmsg(db);
  return false;
}

// Parameter indexes start at 1, while those of Column start at 0.
bool Bind(sqlite3_stmt* statement, int index, const ColumnValue& value) {
  switch (value.kind) {
    case ColumnValue::Kind::Null: return sqlite3_bind_null(statement, index) == SQLITE_OK;
    case ColumnValue::Kind::Integer: return sqlite3_bind_int64(statement, index, value.integer) == SQLITE_OK;
    case ColumnValue::Kind::Real: return sqlite3_bind_double(statement, index, value.real) == SQLITE_OK;
    case ColumnValue::Kind::Text:
      // SQLITE_TRANSIENT makes SQLite copy the text, so value may go away before the statement is
      // stepped.
      return sqlite3_bind_text(statement, index, value.text.data(), static_cast<int>(value.text.size()),
                               SQLITE_TRANSIENT) == SQLITE_OK;
  }
  return false;
}

ColumnValue Column(sqlite3_stmt* statement, int index) {
  switch (sqlite3_column_type(statement, index)) {
    case SQLITE_NULL: return {};
    case SQLITE_INTEGER: return ColumnValue::Int(sqlite3_column_int64(statement, index));
    case SQLITE_FLOAT: return ColumnValue::Number(sqlite3_column_double(statement, index));
    default: {
      // The text is fetched before its byte count, so that the count is of the UTF-8 form. Empty
      // text comes back as null through Str.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
      return ColumnValue::Str(std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, index))));
    }
  }
}

// Steps to the end and drops any rows, for statements run only for their effect.
bool Done(sqlite3* db, sqlite3_stmt* statement, std::string& error) {
  int code;
  while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
  }
  if (code == SQLITE_DONE) return true;
  error = sqlite3_errmsg(db);
  return false;
}

bool QueryInteger(sqlite3* db, const std::string& sql, int64_t& value, std::string& error) {
  Statement statement;
  if (!Prepare(db, sql, statement, error)) return false;
  const int code = sqlite3_step(statement.get());
  if (code == SQLITE_ROW) {
    value = sqlite3_column_int64(statement.get(), 0);
    return true;
  }
  // A query without rows sets no SQLite error, so it gets its own words; value is left unchanged.
  error = code == SQLITE_DONE ? "no row" : sqlite3_errmsg(db);
  return false;
}

Transaction::~Transaction() {
  if (!open_) return;
  std::string ignored;
  Exec(db_, "ROLLBACK", ignored);
}

bool Transaction::Begin(std::string& error) {
  // IMMEDIATE takes the write lock now, so a competing writer shows up here and not at a later
  // statement.
  open_ = Exec(db_, "BEGIN IMMEDIATE", error);
  return open_;
}

bool Transaction::Commit(std::string& error) {
  // After a failed commit open_ stays true, and the destructor still rolls back.
  if (!Exec(db_, "COMMIT", error)) return false;
  open_ = false;
  return true;
}

}  // namespace kqcli::sqlite
