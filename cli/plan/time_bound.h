#pragma once
// A time a report starts or ends at, as given on the command line: ISO 8601
// (a date, a date and time, with Z or an offset; without one, local time),
// or "today" (local midnight). Made into the records' own form: UTC, as
// 2026-12-16T11:45:24Z, which orders as text.
#include <ctime>
#include <string>

namespace kqcli {

// False with a one-line reason for a text that is none of these.
bool ParseTimeBound(const std::string& text, std::string& utc, std::string& error);

// The same with "now" given (for tests).
bool ParseTimeBoundAt(const std::string& text, std::time_t now, std::string& utc, std::string& error);

}  // namespace kqcli
