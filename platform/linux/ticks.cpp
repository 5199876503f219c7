/*
 * Reads the monotonic clock in whole milliseconds, unaffected by changes to the date.
 */
#include <ctime>

#include "platform/ticks.h"

namespace platform {

uint64_t SystemMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

}  // namespace platform
