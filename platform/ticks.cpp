/*
 * Reads the replacement clock while one is set, otherwise the system's milliseconds cut to their
 * low 32 bits.
 */
#include "platform/ticks.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<TickSource> testSource{nullptr};
}

uint32_t TickCount() {
  if (TickSource source = testSource.load()) return source();
  return static_cast<uint32_t>(SystemMilliseconds());
}

void SetTickSource(TickSource source) { testSource = source; }

}  // namespace platform
