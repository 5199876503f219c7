#include "cli/records/record_query.h"

#include "cli/records/unit_record.h"

namespace kqcli {

std::string QueryWhere(const RecordQuery& query, std::vector<std::string>& parameters) {
  parameters.clear();
  std::string where;
  const auto add = [&](const char* condition, const std::string& value) {
    parameters.push_back(value);
    where += (where.empty() ? " WHERE " : " AND ") + std::string(condition) + " $" +
             std::to_string(parameters.size());
  };
  if (!query.since.empty()) add("time >=", query.since);
  if (!query.until.empty()) add("time <", query.until);
  if (!query.station.empty()) add("station =", DeviceTextOf(query.station).text);
  // The store keeps a serial number as its audit text; bytes outside UTF-8
  // are told apart by their hex.
  if (!query.serial.empty()) {
    const DeviceText serial = DeviceTextOf(query.serial);
    add("serial =", serial.text);
    if (serial.hex.empty()) {
      where += " AND serial_hex IS NULL";
    } else {
      add("serial_hex =", serial.hex);
    }
  }
  return where;
}

std::string QueryTail(const RecordQuery& query, std::vector<std::string>& parameters) {
  const std::string where = QueryWhere(query, parameters);
  // Newest first for the limit; the reader turns them round.
  std::string order = " ORDER BY time DESC, station DESC, run_id DESC, unit DESC, attempt DESC";
  if (query.limit > 0) order += " LIMIT " + std::to_string(query.limit);
  return where + order;
}

}  // namespace kqcli
