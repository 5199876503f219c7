// The line model of --pace: whatever the unit sends leaves only once the line
// has carried every byte taken and sent before it, at 10 bits a byte.
#include "sim/line_pacer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using kqsim::LinePacer;
using Clock = std::chrono::steady_clock;

struct Call {
  enum Kind { kTake, kSend, kDelay } kind;
  size_t value;  // bytes, or milliseconds for kDelay
};

struct PacerCase {
  const char* what;
  std::vector<Call> calls;
  std::chrono::nanoseconds atLeast;  // from the first call to the end of the last
};

constexpr std::chrono::nanoseconds Bytes(long count) { return LinePacer::kByteTime * count; }

TEST(LinePacer, NothingLeavesBeforeTheLineCarriedItAndAllBefore) {
  using C = Call;
  const PacerCase cases[] = {
      {"write frame and its acknowledge", {{C::kTake, 33}, {C::kSend, 1}}, Bytes(34)},
      {"read frame and its answer", {{C::kTake, 1}, {C::kSend, 33}}, Bytes(34)},
      {"two frames queue behind each other", {{C::kTake, 10}, {C::kTake, 10}, {C::kSend, 2}},
       Bytes(22)},
      {"an answer without a frame", {{C::kSend, 5}}, Bytes(5)},
      {"a late answer still takes its own time",
       {{C::kTake, 4}, {C::kDelay, 3}, {C::kSend, 3}},
       std::chrono::milliseconds(3) + Bytes(3)},
      {"answers in a row", {{C::kTake, 1}, {C::kSend, 3}, {C::kSend, 3}}, Bytes(7)},
  };
  for (const bool sleeps : {false, true}) {
    for (const PacerCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (sleeps ? ", sleeping" : ", spinning"));
      LinePacer pacer(true, sleeps);
      const Clock::time_point start = Clock::now();
      for (const Call& call : c.calls) {
        if (call.kind == Call::kTake) pacer.Take(call.value);
        if (call.kind == Call::kSend) pacer.Send(call.value);
        if (call.kind == Call::kDelay) std::this_thread::sleep_for(std::chrono::milliseconds(call.value));
      }
      EXPECT_GE(Clock::now() - start, c.atLeast);
    }
  }
}

// An answer waits out the reply latency after its frame: behind the frame's
// line time when paced, from now when not; later bytes of the same answer
// do not wait for it again. The latency is long against a busy machine's
// scheduling delays, so the upper bound tells "waited again" from "preempted".
TEST(LinePacer, AnAnswerLeavesOnlyAfterTheLatency) {
  const std::chrono::microseconds latency(150'000);
  for (const bool paced : {true, false}) {
    SCOPED_TRACE(paced ? "paced" : "unpaced");
    LinePacer pacer(paced, false, latency);
    Clock::time_point start = Clock::now();
    pacer.Take(20);
    pacer.Answer(3);
    EXPECT_GE(Clock::now() - start, latency + (paced ? Bytes(23) : Bytes(0)));
    start = Clock::now();
    pacer.Send(3);
    EXPECT_LT(Clock::now() - start, latency);
  }
}

TEST(LinePacer, OffDoesNotHoldAnything) {
  LinePacer pacer(false);
  const Clock::time_point start = Clock::now();
  pacer.Take(1'000'000);  // 43 s of line time when on
  pacer.Send(1'000'000);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
