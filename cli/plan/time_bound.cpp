/*
 * Turns the text of a time bound into UTC text in three steps: ParseFields splits it, Valid checks
 * the numbers against calendar and clock, and the fields are counted as UTC seconds. With Z or an
 * offset AsUtc does that count by arithmetic alone, otherwise AsLocal leaves it to the system's
 * time zone. The word "today" skips parsing and checking, takes its date from the local clock and
 * follows the local path.
 */
#include "cli/plan/time_bound.h"

#include <chrono>
#include <cstdio>

#include "platform/terminal_text.h"

namespace kqcli {
namespace {

// Time fields left at zero mean midnight, which is how a bare date gets its time.
struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool hasOffset = false;
  int offsetMinutes = 0;  // east of UTC
};

// Reads exactly count digits. The length is checked first, so a short text fails without a read
// past its end; after a failure value may hold part of the number.
bool Digits(const std::string& text, size_t at, size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

bool Expect(const std::string& text, size_t at, char c) { return at < text.size() && text[at] == c; }

// Whatever is left from at must be the whole offset. Nothing left keeps hasOffset false, which
// means local time. Both "+05:30" and "+0530" give 330, and "-01:00" gives -60, while "+05" is
// refused.
bool ParseOffset(const std::string& text, size_t at, Fields& f) {
  if (at == text.size()) return true;
  f.hasOffset = true;
  if (text.size() == at + 1 && (text[at] == 'Z' || text[at] == 'z')) return true;
  if (text[at] != '+' && text[at] != '-') return false;
  int hours = 0, minutes = 0;
  if (!Digits(text, at + 1, 2, hours)) return false;
  size_t next = at + 3;
  if (Expect(text, next, ':')) ++next;
  if (!Digits(text, next, 2, minutes) || next + 2 != text.size() || hours > 23 || minutes > 59) return false;
  f.offsetMinutes = (text[at] == '-' ? -1 : 1) * (hours * 60 + minutes);
  return true;
}

bool ParseFields(const std::string& text, Fields& f) {
  if (!Digits(text, 0, 4, f.year) || !Expect(text, 4, '-') || !Digits(text, 5, 2, f.month) ||
      !Expect(text, 7, '-') || !Digits(text, 8, 2, f.day)) {
    return false;
  }
  // Past this return text[10] exists. An offset needs a time before it: "2026-12-16Z" fails on the
  // next line.
  if (text.size() == 10) return true;
  if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return false;
  if (!Digits(text, 11, 2, f.hour) || !Expect(text, 13, ':') || !Digits(text, 14, 2, f.minute)) return false;
  size_t at = 16;
  // Seconds are optional, so the offset starts at 16 or at 19.
  if (Expect(text, at, ':')) {
    if (!Digits(text, at + 1, 2, f.second)) return false;
    at += 3;
  }
  return ParseOffset(text, at, f);
}

// The digits alone would let 30 February or 24:00 through; date.ok() knows month lengths and leap
// years. A second of 60 is refused too.
bool Valid(const Fields& f) {
  using namespace std::chrono;
  const year_month_day date{year{f.year}, month{static_cast<unsigned>(f.month)}, day{static_cast<unsigned>(f.day)}};
  return date.ok() && f.hour <= 23 && f.minute <= 59 && f.second <= 59;
}

std::time_t AsUtc(const Fields& f) {
  using namespace std::chrono;
  const sys_days days{year{f.year} / month{static_cast<unsigned>(f.month)} / day{static_cast<unsigned>(f.day)}};
  // The offset is taken off the minutes, which may go negative: 06:00+01:00 gives 6 h - 60 min, so
  // 05:00 UTC. Durations carry this across midnight into the day before.
  const auto seconds = days.time_since_epoch() + hours{f.hour} + minutes{f.minute - f.offsetMinutes} +
                       std::chrono::seconds{f.second};
  return static_cast<std::time_t>(duration_cast<std::chrono::seconds>(seconds).count());
}

std::time_t AsLocal(const Fields& f) {
  std::tm local{};
  local.tm_year = f.year - 1900;
  local.tm_mon = f.month - 1;
  local.tm_mday = f.day;
  local.tm_hour = f.hour;
  local.tm_min = f.minute;
  local.tm_sec = f.second;
  local.tm_isdst = -1;  // the system knows whether summer time applies
  return std::mktime(&local);
}

std::string UtcText(std::time_t time) {
  using namespace std::chrono;
  const sys_seconds at{seconds{time}};
  // floor rounds down for times before 1970 as well, so the clock part is never negative: -1
  // becomes 1969-12-31T23:59:59Z.
  const sys_days days = floor<std::chrono::days>(at);
  const year_month_day date{days};
  const hh_mm_ss clock{at - days};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

}  // namespace

bool ParseTimeBoundAt(const std::string& text, std::time_t now, std::string& utc, std::string& error) {
  Fields f;
  if (text == "today") {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    // Hour, minute and second stay zero and hasOffset stays false, so AsLocal below yields local
    // midnight.
    f.year = local.tm_year + 1900, f.month = local.tm_mon + 1, f.day = local.tm_mday;
  } else if (!ParseFields(text, f) || !Valid(f)) {
    error = "'" + platform::TerminalText(text, 40) + "' is not a time: use ISO 8601 (2026-12-16, 2026-12-16T06:00, 2026-12-16T06:00:00Z, " +
            "2026-12-16T06:00+01:00) or today";
    return false;
  }
  utc = UtcText(f.hasOffset ? AsUtc(f) : AsLocal(f));
  return true;
}

bool ParseTimeBound(const std::string& text, std::string& utc, std::string& error) {
  return ParseTimeBoundAt(text, std::time(nullptr), utc, error);
}

}  // namespace kqcli
