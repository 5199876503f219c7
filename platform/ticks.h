#pragma once
// A millisecond tick counter: 32 bits, wrapping, never going backwards.
#include <cstdint>

namespace platform {

uint32_t TickCount();

// Tests stand in a clock of their own; nullptr restores the system's.
using TickSource = uint32_t (*)();
void SetTickSource(TickSource source);

// The system's monotonic millisecond count since an arbitrary start (one per
// platform folder).
uint64_t SystemMilliseconds();

}  // namespace platform
