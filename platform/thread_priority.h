#pragma once
// A thread that serves onlookers (the web page, its API, its event streams)
// yields to the threads that talk to units: a unit's exchange waits on every
// frame, so each wakeup that comes late slows its whole update.

namespace platform {

// Lowers the calling thread's scheduling priority; false where the system
// refused, which leaves the thread as it was.
bool LowerThisThreadsPriority();

}  // namespace platform
