#include "sim/line_pacer.h"

#include <thread>

namespace kqsim {
namespace {

// Sleeping overshoots by tens of microseconds, as much as a byte takes, so
// the last stretch is waited out on the clock.
constexpr std::chrono::microseconds kSpinStretch{200};

void WaitUntil(LinePacer::Clock::time_point when) {
  if (LinePacer::Clock::now() + kSpinStretch < when) std::this_thread::sleep_until(when - kSpinStretch);
  while (LinePacer::Clock::now() < when) {
  }
}

}  // namespace

void LinePacer::Pass(size_t count) {
  if (!enabled_ || count == 0) return;
  const Clock::time_point now = Clock::now();
  lineFree_ = (lineFree_ > now ? lineFree_ : now) + kByteTime * static_cast<long>(count);
  WaitUntil(lineFree_);
}

}  // namespace kqsim
