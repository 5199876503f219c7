#pragma once
// A records store holding a shift: count records of ten stations over one
// day (2026-12-17, UTC), made the way the program makes its store and
// filled in one transaction. For the benchmarks of the records and of a
// station whose neighbours read a large store.
#include <cstddef>
#include <string>

#include "cli/records/unit_record.h"

namespace bench {

// Record i of a shift of count: one run in twelve fails in a phase with one
// of a few reasons, and every twentieth is the second attempt of a unit that
// failed on the line.
kqcli::UnitRecord ShiftRecord(size_t i, size_t count);

// Creates the store at path holding the shift; false with a reason.
bool FillStore(const std::string& path, size_t count, std::string& error);

}  // namespace bench
