#include "sim/line_pacer.h"

#include <thread>

namespace kqsim {
namespace {

// A unit is hardware of its own and never sleeps, so the wait for the line
// is spun, up to this long. A sleep would wake tens of microseconds late, and
// on a virtual machine a processor that halted through a frame's line time
// also wakes slowly for the next frame, a cost no unit has.
constexpr std::chrono::milliseconds kSpinStretch{10};

void WaitUntil(LinePacer::Clock::time_point when, bool sleeps) {
  if (sleeps) {
    std::this_thread::sleep_until(when);
    return;
  }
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

// The frame is in once the line has carried it (paced), or now (unpaced).
void LinePacer::Answer(size_t count) {
  if (latency_.count() > 0 && count > 0) {
    const Clock::time_point now = Clock::now();
    lineFree_ = (enabled_ && lineFree_ > now ? lineFree_ : now) + latency_;
    if (!enabled_) WaitUntil(lineFree_, sleeps_);
  }
  Send(count);
}

void LinePacer::Send(size_t count) {
  if (!enabled_ || count == 0) return;
  Schedule(count);
  WaitUntil(lineFree_, sleeps_);
}

}  // namespace kqsim
