#pragma once
// The SQLite C interface behind small owners: a connection and a prepared
// statement each close themselves, and every call reports failure as false
// with the library's words.
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/records/record_columns.h"

namespace kqcli::sqlite {

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct Finalize {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

// Opens path with flags (SQLITE_OPEN_*); false with the reason.
bool Open(const std::string& path, int flags, Db& db, std::string& error);

// Runs SQL that returns no rows (one or more statements).
bool Exec(sqlite3* db, const std::string& sql, std::string& error);

bool Prepare(sqlite3* db, const std::string& sql, Statement& statement, std::string& error);

// Binds a value to parameter index (from 1).
bool Bind(sqlite3_stmt* statement, int index, const ColumnValue& value);

// A column of the current row as a value.
ColumnValue Column(sqlite3_stmt* statement, int index);

// Steps a statement that returns no rows to its end.
bool Done(sqlite3* db, sqlite3_stmt* statement, std::string& error);

// The first column of the first row of SQL as an integer.
bool QueryInteger(sqlite3* db, const std::string& sql, int64_t& value, std::string& error);

// A transaction that rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db) {}
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  // BEGIN IMMEDIATE: the write lock now, waiting up to the busy time-out.
  bool Begin(std::string& error);
  bool Commit(std::string& error);

 private:
  sqlite3* db_;
  bool open_ = false;
};

}  // namespace kqcli::sqlite
