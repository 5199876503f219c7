#pragma once
// Holds bytes back to the pace of the real line: 230400 bit/s, 10 bits a byte
// (start, 8 data, stop), about 43.4 microseconds a byte. The line moves one
// thing at a time, a frame and then the answer to it, so its schedule is one
// time line for both directions.
#include <chrono>
#include <cstddef>

namespace kqsim {

class LinePacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::nanoseconds kByteTime{1'000'000'000LL * 10 / 230400};

  // sleeps: wait for the line by sleeping instead of spinning; for
  // measurements of the host side on a machine with few processors, where a
  // spinning unit would take one of them.
  // latency: an answer starts leaving no sooner than this long after the
  // frame it answers (paced or not).
  explicit LinePacer(bool enabled, bool sleeps = false,
                     std::chrono::microseconds latency = std::chrono::microseconds(0))
      : enabled_(enabled), sleeps_(sleeps), latency_(latency) {}

  // count bytes were just read: they arrive over the line after whatever it
  // still carries. Returns at once: the unit may act on them while they are
  // on their way, since nothing it sends can leave before they are in.
  void Take(size_t count) {
    if (enabled_) Schedule(count);
  }
  // count bytes are to be sent: returns when the last of them would have
  // left, behind everything taken or sent before.
  void Send(size_t count);
  // The same for the first bytes of an answer, which wait out the latency
  // first.
  void Answer(size_t count);

 private:
  void Schedule(size_t count);

  bool enabled_;
  bool sleeps_;
  std::chrono::microseconds latency_;
  Clock::time_point lineFree_{};  // when the line has moved everything so far
};

}  // namespace kqsim
