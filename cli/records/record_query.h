#pragma once
// Which records a report, a history or the station's API reads: the same
// for both stores, made into one WHERE clause with numbered parameters.
#include <cstddef>
#include <string>
#include <vector>

namespace kqcli {

struct RecordQuery {
  std::string since;    // time >= since (UTC, ISO 8601); empty: from the first
  std::string until;    // time < until; empty: to the last
  std::string station;  // exactly this station; empty: every station
  std::string serial;   // exactly this serial number (bytes); empty: every unit
  size_t limit = 0;     // the newest this many (still given oldest first); 0: all
};

// The SQL after "SELECT ... FROM unit_runs": WHERE, ORDER BY and LIMIT, with
// $1, $2... for the values, which go into parameters in that order.
std::string QueryTail(const RecordQuery& query, std::vector<std::string>& parameters);

// Its WHERE clause alone ("" for every record), as above.
std::string QueryWhere(const RecordQuery& query, std::vector<std::string>& parameters);

}  // namespace kqcli
