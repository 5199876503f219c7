#pragma once
// The floor of this machine for a sequence of exchanges: the same frame and
// reply sizes ping-ponged between this process and a forked child on a
// pseudo-terminal, with plain blocking reads and writes and no protocol
// logic. Paced, the child holds each reply back as the simulated unit does
// (the line's time for the frame, the reply latency, the reply's own line
// time), spinning. Through ser2net, the child's terminal is served by a
// ser2net of plain TCP on the loopback address, which this process reaches.
#include <chrono>
#include <cstdint>
#include <vector>

namespace bench {

struct Exchange {
  uint16_t sent;
  uint16_t received;
};

struct BarePacing {
  bool paced = false;
  std::chrono::microseconds latency{0};
};

struct FloorResult {
  double seconds = -1;  // negative when the measurement failed
  double cpuSeconds = 0;
};

FloorResult BareExchanges(const std::vector<Exchange>& exchanges, BarePacing pacing = {},
                          bool throughSer2net = false);

}  // namespace bench
