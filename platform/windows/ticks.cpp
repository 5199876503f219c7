#include <windows.h>

#include "platform/ticks.h"

namespace platform {

// The 64-bit count does not wrap; TickCount takes its low 32 bits.
uint64_t SystemMilliseconds() { return GetTickCount64(); }

}  // namespace platform
