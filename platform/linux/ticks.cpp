#include "platform/ticks.h"

#include <atomic>
#include <ctime>

namespace platform {
namespace {
std::atomic<TickSource> testSource{nullptr};
}

uint32_t TickCount() {
  if (TickSource source = testSource.load()) return source();
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u +
                      static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void SetTickSource(TickSource source) { testSource = source; }

}  // namespace platform
