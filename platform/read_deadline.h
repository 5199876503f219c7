#pragma once
// The time-out rule of a read, for lines that wait themselves (a terminal
// node, a network port): a read of n bytes ends once readConstant +
// n x readMultiplier ms have passed since it began, or readInterval ms after
// a byte with no further byte; a field of 0 turns that limit off.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>

#include "platform/serial_device.h"

namespace platform {

using SteadyClock = std::chrono::steady_clock;

// Milliseconds until deadline, rounded up so that a wait that times out
// wakes at or after it, clamped to int; 0 once it is past.
inline int MillisLeft(SteadyClock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

class ReadDeadline {
 public:
  // The read of count bytes begins now.
  ReadDeadline(const Timeouts& timeouts, uint32_t count)
      : interval_(timeouts.readInterval),
        totalLimit_(timeouts.readMultiplier != 0 || timeouts.readConstant != 0),
        total_(SteadyClock::now() +
               std::chrono::milliseconds(uint64_t{timeouts.readConstant} +
                                         uint64_t{timeouts.readMultiplier} * count)) {}

  // Bytes came and more are wanted: the interval runs from now.
  void BytesCame() {
    lastByte_ = SteadyClock::now();
    byteCame_ = true;
  }

  // How long the next wait may last: -1 without limit, else the ms left
  // (0 once the limit is past: what is queued is still taken).
  int WaitMs() const {
    SteadyClock::time_point deadline;
    return Limit(deadline) ? MillisLeft(deadline) : -1;
  }

  // Whether a limit is in force and past.
  bool Passed() const {
    SteadyClock::time_point deadline;
    return Limit(deadline) && SteadyClock::now() >= deadline;
  }

 private:
  bool Limit(SteadyClock::time_point& deadline) const {
    bool limited = totalLimit_;
    deadline = total_;
    if (byteCame_ && interval_ != 0) {
      const SteadyClock::time_point gap = lastByte_ + std::chrono::milliseconds(interval_);
      deadline = limited ? std::min(deadline, gap) : gap;
      limited = true;
    }
    return limited;
  }

  uint32_t interval_;
  bool totalLimit_;
  SteadyClock::time_point total_;
  SteadyClock::time_point lastByte_{};
  bool byteCame_ = false;
};

}  // namespace platform
