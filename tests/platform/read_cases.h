#pragma once
// The time-out rule of a serial read, as a table that every kind of line
// must keep (a terminal, a network port): reads end through the total limit
// C + n x M from the start, or I after the last byte once one has come.
// Bounds get generous slack.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial_device.h"
#include "tests/platform/pty_pair.h"

namespace testpty {

using Clock = std::chrono::steady_clock;

inline long MillisSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

struct ReadCase {
  const char* what;
  platform::Timeouts times;
  uint32_t asked;
  std::vector<std::vector<uint8_t>> bursts;  // sent 5 ms apart, after the read began
  uint32_t expected;
  long atLeastMs;
  long boundMs;  // the time-outs' own bound; the test allows 2 s more
};

inline const std::vector<ReadCase>& ReadCases() {
  static const std::vector<ReadCase> cases = {
      {"silent line, T=200, n=33", {21, 21, 200, 0, 0}, 33, {}, 0, 890, 893},
      {"silent line, T=100, n=10", {11, 11, 100, 0, 0}, 10, {}, 0, 205, 210},
      {"three of 33 bytes", {21, 21, 200, 0, 0}, 33, {{1, 2, 3}}, 3, 0, 893},
      {"two bursts within the interval", {50, 50, 5000, 0, 0}, 10, {{1, 2}, {3, 4, 5}}, 5, 0, 5500},
      {"all bytes end the read at once", {21, 21, 60000, 0, 0}, 4, {{9, 8, 7, 6}}, 4, 0, 0},
      {"no interval limit: the total ends it", {0, 0, 300, 0, 0}, 8, {{1}}, 1, 295, 300},
      // Limits shorter than a terminal's own read limit of 100 ms.
      {"silent line, short limit", {5, 5, 40, 0, 0}, 4, {}, 0, 58, 60},
      {"short limit, bytes in two bursts", {20, 5, 40, 0, 0}, 4, {{1, 2}, {3, 4}}, 4, 0, 60},
  };
  return cases;
}

inline std::string ReadCaseName(const ::testing::TestParamInfo<ReadCase>& info) {
  std::string name;
  for (const char* p = info.param.what; *p; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  }
  return name;
}

// One read through the device while the far end (the pseudo-terminal's
// master) sends the case's bursts.
inline void CheckRead(platform::SerialDevice& device, PtyPair& pty, const ReadCase& c) {
  ASSERT_TRUE(device.SetTimeouts(c.times));
  std::thread sender([&] {
    for (const auto& burst : c.bursts) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      pty.Send(burst);
    }
  });
  std::vector<uint8_t> buffer(c.asked);
  uint32_t received = 99;
  const auto start = Clock::now();
  const bool ok = device.Read(buffer.data(), c.asked, received);
  const long elapsed = MillisSince(start);
  sender.join();
  EXPECT_TRUE(ok) << device.LastReason();
  EXPECT_EQ(received, c.expected);
  EXPECT_GE(elapsed, c.atLeastMs);
  EXPECT_LT(elapsed, c.boundMs + 2000);
}

// A read with long limits while the other end goes away (endOther, 50 ms
// after the read began): it fails at once, not at its limits, and so does
// the next one.
template <typename EndOther>
void CheckReadFailsWhenTheOtherEndGoes(platform::SerialDevice& device, EndOther endOther) {
  ASSERT_TRUE(device.SetTimeouts(platform::Timeouts{1000, 1000, 60000, 0, 0}));
  std::thread ender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    endOther();
  });
  uint8_t buffer[16];
  uint32_t received = 0;
  const auto start = Clock::now();
  EXPECT_FALSE(device.Read(buffer, sizeof buffer, received));
  ender.join();
  EXPECT_LT(MillisSince(start), 10000);  // far below the 76 s of the time-outs
  // And again, without spinning or waiting.
  EXPECT_FALSE(device.Read(buffer, sizeof buffer, received));
}

}  // namespace testpty
