#pragma once
// CPU time (user and system), for the benchmarks and the programs they run.
#include <sys/resource.h>

namespace kqtest {

// The user and system time of a resource usage, in seconds.
inline double CpuSeconds(const rusage& usage) {
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Of this process so far (RUSAGE_SELF), or of its children that have ended
// and were waited for (RUSAGE_CHILDREN).
inline double CpuSeconds(int who = RUSAGE_SELF) {
  rusage usage{};
  getrusage(who, &usage);
  return CpuSeconds(usage);
}

}  // namespace kqtest
