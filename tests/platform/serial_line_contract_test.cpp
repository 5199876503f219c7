// The contract every kind of serial line keeps (line_contract.h lists the
// kinds of this system): the same cases over a terminal, a network port
// and, on Windows, a COM port, each opened through SerialDevice as the
// programmer opens it while the test plays its far end. Time bounds are
// generous: a read must end through its own limits, not earlier and not
// seconds later.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/serial_device.h"
#include "tests/platform/read_all.h"
#include "tests/platform/line_contract.h"

namespace contract {

void PrintTo(const LineKind* kind, std::ostream* out) { *out << kind->name; }

namespace {

using platform::LineSettings;
using platform::SerialDevice;
using platform::Timeouts;
using testpty::ReadAll;
using Clock = std::chrono::steady_clock;

constexpr LineSettings kUnitLine{230400, 8, 0, 0};

long MillisSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::string Letters(const char* text) {
  std::string name;
  for (const char* p = text; *p; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  }
  return name;
}

// Waits up to waitMs for the device to see bytes waiting.
bool BytesWait(SerialDevice& device, uint32_t waitMs) {
  bool waiting = false;
  return device.InputWaiting(waitMs, waiting) && waiting;
}

// A fresh line of the kind, opened and set as the unit's line.
class LineTest {
 protected:
  void Open(const LineKind& kind) {
    kind_ = &kind;
    std::string why;
    line_ = kind.make(why);
    if (line_ == nullptr && kind.optional) GTEST_SKIP() << kind.name << ": " << why;
    ASSERT_NE(line_, nullptr) << kind.name << ": " << why;
    ASSERT_TRUE(device.OpenPath(line_->Name())) << device.LastReason();
    ASSERT_TRUE(device.SetLineSettings(kUnitLine)) << device.LastReason();
  }
  const std::string& Name() const { return line_->Name(); }
  Peer& FarEnd() { return line_->FarEnd(); }

  const LineKind* kind_ = nullptr;
  std::unique_ptr<Line> line_;
  SerialDevice device;  // closed before the line goes
};

class LineContract : public LineTest, public ::testing::TestWithParam<const LineKind*> {
 protected:
  void SetUp() override { Open(*GetParam()); }
};

// The unit's words are full of 0xFFFF, which a network port doubles on the
// wire: every value, and runs of 0xFF longer than one network write, come
// through byte for byte in both directions.
TEST_P(LineContract, EveryByteValuePassesUnchangedBothWays) {
  Bytes traffic(256);
  for (int i = 0; i < 256; ++i) traffic[i] = static_cast<uint8_t>(i);
  traffic.insert(traffic.end(), 1500, 0xFF);
  for (int i = 0; i < 300; ++i) traffic.push_back(i % 3 == 0 ? 0x00 : 0xFF);

  ASSERT_TRUE(device.Write(traffic.data(), static_cast<uint32_t>(traffic.size()), 5000)) << device.LastReason();
  EXPECT_EQ(FarEnd().Receive(traffic.size(), 5000), traffic);

  ASSERT_TRUE(device.SetTimeouts(Timeouts{200, 10, 2000, 0, 0}));
  ASSERT_TRUE(FarEnd().Send(traffic));
  Bytes got(traffic.size());
  ASSERT_TRUE(ReadAll(device, got.data(), static_cast<uint32_t>(got.size()))) << device.LastReason();
  EXPECT_EQ(got, traffic);
}

// A read with room past its count takes what already waits behind the
// count in the same call; what the room cannot hold stays for the next
// read. A read ends as soon as its count is in, whatever its limits.
TEST_P(LineContract, ReadWithRoomTakesWhatWaitsAndTheSurplusStays) {
  ASSERT_TRUE(device.SetTimeouts(Timeouts{11, 11, 100, 0, 0}));
  ASSERT_TRUE(FarEnd().Send({1, 2, 3, 4, 5}));
  ASSERT_TRUE(BytesWait(device, 2000));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // all five in
  uint8_t buffer[8] = {};
  uint32_t received = 0;
  ASSERT_TRUE(device.Read(buffer, 3, 4, received)) << device.LastReason();
  EXPECT_EQ(received, 4u);
  EXPECT_EQ(buffer[3], 4);
  ASSERT_TRUE(device.Read(buffer, 1, received));  // no room: the count alone
  EXPECT_EQ(received, 1u);
  EXPECT_EQ(buffer[0], 5);
  ASSERT_TRUE(device.Read(buffer, 1, received));
  EXPECT_EQ(received, 0u) << "a byte came twice";

  ASSERT_TRUE(device.SetTimeouts(Timeouts{5000, 5000, 5000, 0, 0}));
  ASSERT_TRUE(FarEnd().Send({6, 7, 8}));
  const auto start = Clock::now();
  ASSERT_TRUE(device.Read(buffer, 3, 8, received));
  EXPECT_EQ(received, 3u);
  EXPECT_EQ(buffer[0], 6);
  EXPECT_LT(MillisSince(start), 5000);  // no limit had to pass
}

// Whether bytes wait, without taking them: not now, not within a wait that
// passes, yes once one comes within the wait (which then ends), and still
// yes when asked again.
TEST_P(LineContract, WaitingBytesAreSeenWithoutBeingTaken) {
  bool waiting = true;
  ASSERT_TRUE(device.InputWaiting(0, waiting)) << device.LastReason();
  EXPECT_FALSE(waiting);
  auto start = Clock::now();
  ASSERT_TRUE(device.InputWaiting(30, waiting));
  EXPECT_FALSE(waiting);
  EXPECT_GE(MillisSince(start), 29);

  std::thread sender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    FarEnd().Send({0x42});
  });
  start = Clock::now();
  ASSERT_TRUE(device.InputWaiting(2000, waiting));
  sender.join();
  EXPECT_TRUE(waiting);
  EXPECT_LT(MillisSince(start), 1500);
  ASSERT_TRUE(device.InputWaiting(0, waiting));
  EXPECT_TRUE(waiting) << "the byte was taken";
  ASSERT_TRUE(device.SetTimeouts(Timeouts{0, 0, 100, 0, 0}));
  uint8_t byte = 0;
  uint32_t received = 0;
  ASSERT_TRUE(device.Read(&byte, 1, received));
  EXPECT_EQ(received, 1u);
  EXPECT_EQ(byte, 0x42);
}

TEST_P(LineContract, PurgeReceiveDropsWhatWaits) {
  ASSERT_TRUE(FarEnd().Send({1, 2, 3, 4, 5}));
  ASSERT_TRUE(device.SetTimeouts(Timeouts{0, 0, 2000, 0, 0}));
  uint8_t first = 0;
  uint32_t received = 0;
  ASSERT_TRUE(device.Read(&first, 1, received));
  ASSERT_EQ(received, 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the rest in
  device.PurgeReceive();
  EXPECT_FALSE(BytesWait(device, 50)) << "the purge left a byte";
  ASSERT_TRUE(device.SetTimeouts(Timeouts{0, 0, 100, 0, 0}));
  uint8_t rest[8];
  ASSERT_TRUE(device.Read(rest, sizeof rest, received));
  EXPECT_EQ(received, 0u);
}

// A read with long limits while the far end goes away (50 ms after the
// read began): it fails at once, not at its limits, with a reason that
// names the port; so do the next read and a write.
TEST_P(LineContract, ReadAndWriteFailAtOnceWhenTheFarEndVanishes) {
  ASSERT_TRUE(device.SetTimeouts(Timeouts{1000, 1000, 60000, 0, 0}));
  std::thread ender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    FarEnd().Vanish();
  });
  uint8_t buffer[16];
  uint32_t received = 0;
  const auto start = Clock::now();
  EXPECT_FALSE(device.Read(buffer, sizeof buffer, received));
  ender.join();
  EXPECT_LT(MillisSince(start), 10000);  // far below the 76 s of the time-outs
  EXPECT_EQ(device.LastErrno(), kind_->vanishedErrno) << device.LastReason();
  const std::string reason = device.LastReason();
  EXPECT_NE(reason.find(kind_->vanishedWords), std::string::npos) << reason;
  EXPECT_NE(reason.find(Name()), std::string::npos) << reason;

  const auto again = Clock::now();
  EXPECT_FALSE(device.Read(buffer, sizeof buffer, received));
  const uint8_t bytes[4] = {1, 2, 3, 4};
  EXPECT_FALSE(device.Write(bytes, sizeof bytes, 60000));
  EXPECT_LT(MillisSince(again), 10000);
}

// The wait limit bounds the wait for room, not a write that goes on: the
// time the queues on the way take to fill (megabytes through a server and
// its sockets, slow under Wine) comes on top of it.
TEST_P(LineContract, WriteNobodyTakesFailsAfterItsWaitLimit) {
  // The far end reads nothing: every queue on the way fills and stays full.
  const Bytes lots(32u << 20, 0x55);
  const auto start = Clock::now();
  EXPECT_FALSE(device.Write(lots.data(), static_cast<uint32_t>(lots.size()), 200));
  const long elapsed = MillisSince(start);
  EXPECT_EQ(device.LastErrno(), ETIMEDOUT) << device.LastReason();
  EXPECT_GE(elapsed, 195);
  EXPECT_LT(elapsed, 200 + 5000);
  // What did go out is taken, so that nothing on the way (a server) is
  // left holding bytes for a line that goes.
  while (!FarEnd().Receive(1u << 20, 300).empty()) {
  }
}

// One opener at a time; once the first has closed, the next gets the line
// at once, again and again.
TEST_P(LineContract, SecondOpenerIsRefusedAsInUseUntilTheFirstCloses) {
  if (kind_->inUseErrno != 0) {
    SerialDevice second;
    EXPECT_FALSE(second.OpenPath(Name()));
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(second.LastErrno(), kind_->inUseErrno) << second.LastReason();
    const std::string reason = second.LastReason();
    EXPECT_NE(reason.find(kind_->inUseWords), std::string::npos) << reason;
    EXPECT_NE(reason.find(Name()), std::string::npos) << reason;
  }
  for (int i = 0; i < 5; ++i) {
    device.Close();
    ASSERT_TRUE(device.OpenPath(Name())) << "round " << i << ": " << device.LastReason();
  }
}

TEST_P(LineContract, TheUnitsLineSettingsAndTimeoutsAreKept) {
  LineSettings line;
  ASSERT_TRUE(device.GetLineSettings(line)) << device.LastReason();
  EXPECT_EQ(line.baudRate, kUnitLine.baudRate);
  EXPECT_EQ(line.dataBits, kUnitLine.dataBits);
  EXPECT_EQ(line.parity, kUnitLine.parity);
  EXPECT_EQ(line.stopBits, kUnitLine.stopBits);
  EXPECT_FALSE(device.SetLineSettings(LineSettings{230400, 9, 0, 0}));
  EXPECT_EQ(device.LastErrno(), EINVAL) << device.LastReason();

  ASSERT_TRUE(device.SetTimeouts(Timeouts{11, 12, 13, 14, 15}));
  Timeouts times;
  ASSERT_TRUE(device.GetTimeouts(times));
  EXPECT_EQ(times.readInterval, 11u);
  EXPECT_EQ(times.readMultiplier, 12u);
  EXPECT_EQ(times.readConstant, 13u);
  EXPECT_EQ(times.writeMultiplier, 14u);
  EXPECT_EQ(times.writeConstant, 15u);
}

std::vector<const LineKind*> Kinds() {
  std::vector<const LineKind*> kinds;
  for (const LineKind& kind : LineKinds()) kinds.push_back(&kind);
  return kinds;
}

std::string KindName(const ::testing::TestParamInfo<const LineKind*>& info) { return info.param->name; }

INSTANTIATE_TEST_SUITE_P(Lines, LineContract, ::testing::ValuesIn(Kinds()), KindName);

// The time-out rule of a read: it ends through the total limit
// C + n x M from its start, or I after the last byte once one has come.
struct ReadCase {
  const char* what;
  Timeouts times;
  uint32_t asked;
  std::vector<Bytes> bursts;  // sent 5 ms apart, after the read began
  uint32_t expected;
  long atLeastMs;
  long boundMs;  // the time-outs' own bound; the test allows 2 s more
};

const std::vector<ReadCase>& ReadCases() {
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

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.what; }

class ReadContract : public LineTest,
                     public ::testing::TestWithParam<std::tuple<const LineKind*, ReadCase>> {
 protected:
  void SetUp() override { Open(*std::get<0>(GetParam())); }
};

TEST_P(ReadContract, EndsThroughTheTimeouts) {
  const ReadCase& c = std::get<1>(GetParam());
  ASSERT_TRUE(device.SetTimeouts(c.times));
  std::thread sender([&] {
    for (const Bytes& burst : c.bursts) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      FarEnd().Send(burst);
    }
  });
  Bytes buffer(c.asked);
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

std::string ReadName(const ::testing::TestParamInfo<std::tuple<const LineKind*, ReadCase>>& info) {
  return std::string(std::get<0>(info.param)->name) + "_" + Letters(std::get<1>(info.param).what);
}

INSTANTIATE_TEST_SUITE_P(Lines, ReadContract, ::testing::Combine(::testing::ValuesIn(Kinds()),
                                                                  ::testing::ValuesIn(ReadCases())),
                         ReadName);

}  // namespace
}  // namespace contract
