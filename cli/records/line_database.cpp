/*
 * Moves unit records to and from the table in PostgreSQL. Connect opens a connection and has
 * EnsureSchema check or set up the tables, and it must succeed before Insert or Query is called.
 * All SQL goes through the member Exec, which drops the connection on any failure, so a caller
 * that gets false connects again before the next call. The column helpers of record_columns supply
 * one fixed order, which TextOf follows on the way out and ValueOf on the way back.
 */
#include "cli/records/line_database.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "cli/records/record_columns.h"

namespace kqcli {
namespace {

// How long one statement or one connect may take before the server counts
// as down (a server that is slow, or a network that drops the packets).
constexpr std::chrono::milliseconds kCallTime{15000};
// The advisory lock that makes one schema change at a time ("KQFR").
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(1263617618)";

const ColumnTypes kPostgresTypes{"TEXT", "BIGINT", "DOUBLE PRECISION", "BOOLEAN"};

// Several statements in one string, so it has to be sent without parameters. The primary key is
// what lets Insert skip a record that is already there. received_at is filled by the server and is
// not in ColumnList, so neither Insert nor Query names it.
std::string CreateLineSql() {
  return std::string("CREATE TABLE ") + kRunsTable + " (" + ColumnDefinitions(kPostgresTypes) +
         ", received_at TIMESTAMPTZ NOT NULL DEFAULT now(), PRIMARY KEY (" + kRunKey +
         "));\n"
         "CREATE INDEX unit_runs_time ON unit_runs (time);\n"
         "CREATE INDEX unit_runs_serial ON unit_runs (serial);\n"
         "CREATE TABLE kq_records_schema (version INTEGER NOT NULL);\n"
         "INSERT INTO kq_records_schema VALUES (" +
         std::to_string(kLineSchemaVersion) + ");\n";
}

// Schema 1 to 2: the real cause of a failure.
constexpr char kLineAddCause[] =
    "ALTER TABLE unit_runs ADD COLUMN cause TEXT, ADD COLUMN cause_sentence TEXT, "
    "ADD COLUMN cause_sentence_hex TEXT;\n"
    "UPDATE kq_records_schema SET version = 2;\n";

// A value as libpq's text form ("t"/"f" for a Boolean).
std::string TextOf(const ColumnValue& value, ColumnKind kind) {
  // The column's kind decides before the value's own: records carry a Boolean as the integer 0 or
  // 1, so 1 becomes "true" here and not "1".
  if (kind == ColumnKind::Boolean) return value.integer != 0 ? "true" : "false";
  if (value.kind == ColumnValue::Kind::Integer) return std::to_string(value.integer);
  if (value.kind == ColumnValue::Kind::Real) {
    char text[40];
    // 17 significant digits bring any double back unchanged; the longest such text, about 24
    // characters, fits the buffer.
    std::snprintf(text, sizeof text, "%.17g", value.real);
    return text;
  }
  return value.text;
}

ColumnValue ValueOf(const PGresult* result, int row, int column, ColumnKind kind) {
  // SQL NULL has to be asked for separately, since PQgetvalue gives an empty string for it, just
  // as for an empty text.
  if (PQgetisnull(result, row, column)) return {};
  std::string text(PQgetvalue(result, row, column), static_cast<size_t>(PQgetlength(result, row, column)));
  switch (kind) {
    case ColumnKind::Boolean: return ColumnValue::Int(text == "t" ? 1 : 0);
    case ColumnKind::Integer: return ColumnValue::Int(std::strtoll(text.c_str(), nullptr, 10));
    case ColumnKind::Real: return ColumnValue::Number(std::strtod(text.c_str(), nullptr));
    case ColumnKind::Text: break;
  }
  return ColumnValue::Str(std::move(text));
}

}  // namespace

// Each call gets a fresh kCallTime, so the limit holds for one statement and not for a whole
// transaction: an Insert of 10 records makes 12 calls, each with its own 15 seconds.
bool LineDatabase::Exec(const std::string& sql, const std::vector<const char*>& parameters, pg::Result& result,
                        std::string& error) {
  if (pg::Exec(connection_.get(), sql, parameters, pg::Within(kCallTime, stop_), result, error)) return true;
  // A call that failed may leave a transaction open, or a connection that is
  // gone: the next call begins on a new one.
  connection_.reset();
  return false;
}

bool LineDatabase::Connect(const std::string& url, std::string& error) {
  connection_.reset();
  pg::Connection connection;
  if (!pg::Connect(url, pg::Within(kCallTime, stop_), connection, error)) return false;
  // EnsureSchema works through connection_, so the connection is stored before the schema is known
  // to be good and dropped again if it is not; Connected() is then false after a failed Connect.
  connection_ = std::move(connection);
  if (EnsureSchema(error)) return true;
  connection_.reset();
  return false;
}

// Check and change run in one transaction, under a lock that the server holds until that
// transaction ends. A second station waits at the lock and then reads the version the first one
// committed.
bool LineDatabase::EnsureSchema(std::string& error) {
  pg::Result result;
  if (!Exec("BEGIN", {}, result, error)) return false;
  // Exec has already dropped the connection when a statement failed; the reset here matters for
  // the refusal of a newer version, where the transaction and its lock are still open.
  const auto fail = [&](const std::string& why) {
    error = why;
    connection_.reset();  // and the transaction with it
    return false;
  };
  std::string why;
  if (!Exec(kSchemaLock, {}, result, why)) return fail(why);
  // to_regclass gives NULL for a table that does not exist, where selecting from it would be an
  // error and abort the transaction.
  if (!Exec("SELECT to_regclass('kq_records_schema') IS NOT NULL", {}, result, why)) return fail(why);
  int version = 0;
  if (std::string(PQgetvalue(result.get(), 0, 0)) == "t") {
    if (!Exec("SELECT coalesce(max(version), 0) FROM kq_records_schema", {}, result, why)) return fail(why);
    version = std::atoi(PQgetvalue(result.get(), 0, 0));
  }
  if (version > kLineSchemaVersion) {
    return fail("its records schema is version " + std::to_string(version) + ", newer than this program's (" +
                std::to_string(kLineSchemaVersion) + "): use a newer kq-flash-cli");
  }
  if (version == 0 && !Exec(CreateLineSql(), {}, result, why)) {
    return fail("the records table is not there and this role may not create it (" + why +
                "): connect once with the database owner's role");
  }
  if (version == 1 && !Exec(kLineAddCause, {}, result, why)) {
    return fail("the records table is of an older schema and this role may not bring it up to date (" + why +
                "): connect once with the database owner's role");
  }
  return Exec("COMMIT", {}, result, error);
}

bool LineDatabase::Insert(const std::vector<UnitRecord>& records, std::string& error) {
  // Built once. ColumnList and ColumnParameters walk the same table of columns, so the n-th name
  // always belongs to the n-th parameter.
  static const std::string kInsert = std::string("INSERT INTO ") + kRunsTable + " (" + ColumnList() +
                                     ") VALUES (" + ColumnParameters() + ") ON CONFLICT DO NOTHING";
  pg::Result result;
  if (!Exec("BEGIN", {}, result, error)) return false;
  const auto columns = RecordColumns();
  // texts owns the characters that parameters points to, so it must outlive each Exec. A pointer
  // is taken only after its string is assigned, because the assignment may move the characters.
  std::vector<std::string> texts(columns.size());
  std::vector<const char*> parameters(columns.size());
  for (const UnitRecord& record : records) {
    const std::vector<ColumnValue> values = RecordValues(record);
    for (size_t i = 0; i < columns.size(); ++i) {
      texts[i] = TextOf(values[i], columns[i].kind);
      // An absent value is sent as SQL NULL, except in a Boolean column, which gets the word from
      // TextOf.
      const bool null = values[i].kind == ColumnValue::Kind::Null && columns[i].kind != ColumnKind::Boolean;
      parameters[i] = null ? nullptr : texts[i].c_str();
    }
    if (!Exec(kInsert, parameters, result, error)) return false;
  }
  // If the answer to COMMIT is lost, this returns false although the rows may be stored; sending
  // the same records again is harmless because of ON CONFLICT DO NOTHING.
  return Exec("COMMIT", {}, result, error);
}

bool LineDatabase::Query(const RecordQuery& query, std::vector<UnitRecord>& records, std::string& error) {
  records.clear();
  std::vector<std::string> values;
  const std::string sql = "SELECT " + ColumnList() + " FROM " + kRunsTable + QueryTail(query, values);
  std::vector<const char*> parameters;
  // These pointers borrow from values, which must not change until Exec has returned.
  for (const std::string& value : values) parameters.push_back(value.c_str());
  pg::Result result;
  if (!Exec(sql, parameters, result, error)) return false;
  const auto columns = RecordColumns();
  const int rows = PQntuples(result.get());
  records.reserve(static_cast<size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    std::vector<ColumnValue> row;
    row.reserve(columns.size());
    for (size_t c = 0; c < columns.size(); ++c) row.push_back(ValueOf(result.get(), r, static_cast<int>(c), columns[c].kind));
    // The id is 0 because this table has no row number of its own, unlike the local store's.
    records.push_back(RecordFromValues(std::move(row), 0));
  }
  std::reverse(records.begin(), records.end());
  return true;
}

}  // namespace kqcli
