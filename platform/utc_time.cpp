/*
 * Formats the system clock's current time as UTC text by splitting it into a calendar date and a
 * time of day.
 */
#include "platform/utc_time.h"

#include <chrono>
#include <cstdio>

namespace platform {

std::string UtcTimeText() {
  using namespace std::chrono;
  // Rounds down: 56.9 seconds print as 56.
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  // The time since midnight, so the hours stay within 0 to 23.
  const hh_mm_ss<seconds> time{now - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                static_cast<long>(time.seconds().count()));
  return text;
}

}  // namespace platform
