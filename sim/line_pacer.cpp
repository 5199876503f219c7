#include "sim/line_pacer.h"

#include <thread>

namespace kqsim {
namespace {

// Waking from a sleep overshoots by tens of microseconds, the time of a byte
// or more, so the last stretch is waited out on the clock.
constexpr std::chrono::microseconds kSpinStretch{200};

void WaitUntil(LinePacer::Clock::time_point when) {
  if (LinePacer::Clock::now() + kSpinStretch < when) std::this_thread::sleep_until(when - kSpinStretch);
  while (LinePacer::Clock::now() < when) {
  }
}

}  // namespace

// Bytes cannot have started before now: the line was idle or still busy.
void LinePacer::Schedule(size_t count) {
  const Clock::time_point now = Clock::now();
  lineFree_ = (lineFree_ > now ? lineFree_ : now) + kByteTime * static_cast<long>(count);
}

void LinePacer::Send(size_t count) {
  if (!enabled_ || count == 0) return;
  Schedule(count);
  WaitUntil(lineFree_);
}

}  // namespace kqsim
