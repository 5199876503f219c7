#pragma once
// Holds bytes back to the pace of the real line: 230400 bit/s, 10 bits a byte
// (start, 8 data, stop), about 43.4 microseconds a byte in each direction.
#include <chrono>
#include <cstddef>

namespace kqsim {

class LinePacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::nanoseconds kByteTime{1'000'000'000LL * 10 / 230400};

  explicit LinePacer(bool enabled) : enabled_(enabled) {}

  // count bytes were just read: returns when the last of them would have
  // arrived over the line.
  void Take(size_t count) { Pass(count); }
  // count bytes are to be sent: returns when the last of them would have left.
  void Send(size_t count) { Pass(count); }

 private:
  void Pass(size_t count);

  bool enabled_;
  Clock::time_point lineFree_{};  // when the line has moved everything so far
};

}  // namespace kqsim
