#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include "platform/thread_priority.h"

namespace platform {
namespace {

// Nice 10 weighs about a tenth of nice 0: where both want a processor, the
// unit's thread gets most of it.
constexpr int kBackgroundNice = 10;

}  // namespace

// On Linux a thread's nice value is its own, set through its thread id.
bool LowerThisThreadsPriority() {
  const id_t self = static_cast<id_t>(gettid());
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, self);
  if (now == -1 && errno != 0) return false;
  if (now >= kBackgroundNice) return true;
  return setpriority(PRIO_PROCESS, self, kBackgroundNice) == 0;
}

}  // namespace platform
