/*
 * Moves the calling thread, not the process, below normal priority.
 */
#include <windows.h>

#include "platform/thread_priority.h"

namespace platform {

bool LowerThisThreadsPriority() { return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL) != 0; }

}  // namespace platform
