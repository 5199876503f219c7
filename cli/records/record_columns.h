#pragma once
// The columns of the table unit_runs, written once for both stores: their
// names, kinds and whether they may be empty, and a record as a row of
// values and back. The SQL of either store is made from this table (never
// from anything a user typed); values always go as parameters.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cli/records/unit_record.h"

namespace kqcli {

enum class ColumnKind { Text, Integer, Real, Boolean };

struct RecordColumn {
  const char* name;
  ColumnKind kind;
  bool required;  // NOT NULL
};

// Every column of a record, in the order of RecordValues.
std::span<const RecordColumn> RecordColumns();

// The table's name, and the columns of its unique key.
inline constexpr const char* kRunsTable = "unit_runs";
inline constexpr const char* kRunKey = "station, run_id, unit, attempt";

// One cell: null, or an integer (also a Boolean), a real or a text.
struct ColumnValue {
  enum class Kind { Null, Integer, Real, Text } kind = Kind::Null;
  int64_t integer = 0;
  double real = 0;
  std::string text;

  static ColumnValue Int(int64_t v) { return {Kind::Integer, v, 0, {}}; }
  static ColumnValue Number(double v) { return {Kind::Real, 0, v, {}}; }
  // Empty text is null: the record keeps "none" as an empty string.
  static ColumnValue Str(std::string v) {
    return v.empty() ? ColumnValue{} : ColumnValue{Kind::Text, 0, 0, std::move(v)};
  }
};

// The record's row, column by column.
std::vector<ColumnValue> RecordValues(const UnitRecord& record);
// A row read back (as many values as columns), its texts moved into the
// record; id is the local row or 0.
UnitRecord RecordFromValues(std::vector<ColumnValue>&& values, int64_t id);

// "a, b, c": the column names, for the SQL of either store.
std::string ColumnList();

// The columns of CREATE TABLE with the types of a store.
struct ColumnTypes {
  const char* text;
  const char* integer;
  const char* real;
  const char* boolean;
};
std::string ColumnDefinitions(const ColumnTypes& types);

// "$1, $2, ..." for every column (SQLite reads these as numbered parameters too).
std::string ColumnParameters();

}  // namespace kqcli
