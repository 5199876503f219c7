/*
 * Keeps the one list of record columns and derives from it both the SQL fragments and the
 * conversion between a UnitRecord and a row of values. The SQL builders walk kColumns through
 * Join, while RecordValues and RecordFromValues spell out the same order by hand. Values are
 * matched to columns by position alone, so a new column has to be added at the same place in all
 * three.
 */
#include "cli/records/record_columns.h"

#include <functional>

namespace kqcli {
namespace {

using Kind = ColumnKind;

// clang-format off
const RecordColumn kColumns[] = {
    {"station", Kind::Text, true},         {"run_id", Kind::Text, true},
    {"unit", Kind::Text, true},            {"attempt", Kind::Integer, true},
    {"time", Kind::Text, true},
    {"host", Kind::Text, false},           {"host_hex", Kind::Text, false},
    {"serial", Kind::Text, false},         {"serial_hex", Kind::Text, false},
    {"path", Kind::Text, false},           {"path_hex", Kind::Text, false},
    {"usb_path", Kind::Text, false},       {"usb_path_hex", Kind::Text, false},
    {"variant", Kind::Text, true},         {"result", Kind::Text, true},
    {"exit_code", Kind::Integer, true},
    {"build_before", Kind::Integer, false}, {"build_after", Kind::Integer, false},
    {"error", Kind::Text, false},          {"error_hex", Kind::Text, false},
    {"phase", Kind::Text, false},          {"flash_incomplete", Kind::Boolean, true},
    {"finish_command", Kind::Text, false}, {"finish_command_hex", Kind::Text, false},
    {"finish_action", Kind::Text, false},  {"retry", Kind::Boolean, true},
    {"seconds", Kind::Real, true},         {"image_sha256", Kind::Text, true},
    {"program_version", Kind::Text, true},
};
// clang-format on

void PutDevice(std::vector<ColumnValue>& row, const DeviceText& value) {
  // Fills two cells, the text and then its hex form, to match the name and name_hex pairs in
  // kColumns; RowReader::Device reads them back in that order.
  row.push_back(ColumnValue::Str(value.text));
  row.push_back(ColumnValue::Str(value.hex));
}

ColumnValue Optional(const std::optional<int64_t>& value) {
  return value ? ColumnValue::Int(*value) : ColumnValue{};
}

// Reads the row in column order.
class RowReader {
 public:
  // Only borrows the row, which must outlive the reader.
  explicit RowReader(std::vector<ColumnValue>& values) : values_(values) {}
  // Moves the text out of the cell, so a cell can be read only once.
  std::string Text() { return std::move(Next().text); }
  int64_t Integer() { return Next().integer; }
  double Real() {
    const ColumnValue& value = Next();
    // A number that arrives as an integer is converted, so 12 reads as 12.0 and not as whatever
    // the real field holds.
    return value.kind == ColumnValue::Kind::Integer ? static_cast<double>(value.integer) : value.real;
  }
  std::optional<int64_t> Optional() {
    const ColumnValue& value = Next();
    if (value.kind == ColumnValue::Kind::Null) return std::nullopt;
    return value.integer;
  }
  DeviceText Device() {
    DeviceText value;
    // Two separate statements, because the order of the reads decides which cell is the text and
    // which the hex.
    value.text = Text();
    value.hex = Text();
    return value;
  }

 private:
  ColumnValue& Next() {
    if (at_ < values_.size()) return values_[at_++];
    // Past the end of a short row each read gets an empty value instead of touching memory outside
    // it. It is reset every time because the caller gets a reference it can change, as Text does
    // by moving from it.
    empty_ = {};
    return empty_;
  }
  std::vector<ColumnValue>& values_;
  size_t at_ = 0;
  ColumnValue empty_{};
};

std::string Join(const std::function<std::string(size_t, const RecordColumn&)>& part) {
  std::string text;
  for (size_t i = 0; i < std::size(kColumns); ++i) text += (i == 0 ? "" : ", ") + part(i, kColumns[i]);
  return text;
}

}  // namespace

std::span<const RecordColumn> RecordColumns() { return kColumns; }

// Gives one value per entry of kColumns, 29 in all. LineDatabase::Insert indexes this row by the
// column count, so a missing push would make it read past the end.
std::vector<ColumnValue> RecordValues(const UnitRecord& r) {
  std::vector<ColumnValue> row;
  row.push_back(ColumnValue::Str(r.station));
  row.push_back(ColumnValue::Str(r.runId));
  row.push_back(ColumnValue::Str(r.unit));
  row.push_back(ColumnValue::Int(r.attempt));
  row.push_back(ColumnValue::Str(r.time));
  PutDevice(row, r.host);
  PutDevice(row, r.serial);
  PutDevice(row, r.path);
  PutDevice(row, r.usbPath);
  row.push_back(ColumnValue::Str(r.variant));
  row.push_back(ColumnValue::Str(r.result));
  row.push_back(ColumnValue::Int(r.exitCode));
  row.push_back(Optional(r.buildBefore));
  row.push_back(Optional(r.buildAfter));
  PutDevice(row, r.error);
  row.push_back(ColumnValue::Str(r.phase));
  // Booleans travel as 0 or 1, which suits the local store's INTEGER column directly; TextOf turns
  // them into words for PostgreSQL.
  row.push_back(ColumnValue::Int(r.flashIncomplete ? 1 : 0));
  PutDevice(row, r.finishCommand);
  row.push_back(ColumnValue::Str(r.finishAction));
  row.push_back(ColumnValue::Int(r.retry ? 1 : 0));
  row.push_back(ColumnValue::Number(r.seconds));
  row.push_back(ColumnValue::Str(r.imageSha256));
  row.push_back(ColumnValue::Str(r.programVersion));
  return row;
}

// Uses up the values: their texts are moved into the record. The id comes separately because it is
// not one of the record columns. The reads below must keep the order of kColumns, as each one
// simply takes the next cell.
UnitRecord RecordFromValues(std::vector<ColumnValue>&& values, int64_t id) {
  RowReader in(values);
  UnitRecord r;
  r.id = id;
  r.station = in.Text();
  r.runId = in.Text();
  r.unit = in.Text();
  r.attempt = in.Integer();
  r.time = in.Text();
  r.host = in.Device();
  r.serial = in.Device();
  r.path = in.Device();
  r.usbPath = in.Device();
  r.variant = in.Text();
  r.result = in.Text();
  r.exitCode = in.Integer();
  r.buildBefore = in.Optional();
  r.buildAfter = in.Optional();
  r.error = in.Device();
  r.phase = in.Text();
  r.flashIncomplete = in.Integer() != 0;
  r.finishCommand = in.Device();
  r.finishAction = in.Text();
  r.retry = in.Integer() != 0;
  r.seconds = in.Real();
  r.imageSha256 = in.Text();
  r.programVersion = in.Text();
  return r;
}

std::string ColumnList() {
  return Join([](size_t, const RecordColumn& column) { return std::string(column.name); });
}

std::string ColumnDefinitions(const ColumnTypes& types) {
  return Join([&types](size_t, const RecordColumn& column) {
    const char* type = column.kind == Kind::Text      ? types.text
                       : column.kind == Kind::Integer ? types.integer
                       : column.kind == Kind::Real    ? types.real
                                                      : types.boolean;
    // With the PostgreSQL types, attempt gives "attempt BIGINT NOT NULL" and host, which is not
    // required, gives "host TEXT".
    return std::string(column.name) + " " + type + (column.required ? " NOT NULL" : "");
  });
}

std::string ColumnParameters() {
  // Counts from 1, giving "$1, $2, $3" and so on. PostgreSQL takes these as positions; SQLite
  // takes them as names and numbers them as they first appear, so binding value i at i + 1 fits
  // there too.
  return Join([](size_t i, const RecordColumn&) { return "$" + std::to_string(i + 1); });
}

}  // namespace kqcli
