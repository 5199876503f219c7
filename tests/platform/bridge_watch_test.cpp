// The watch's bookkeeping, and the watch itself on added ports (which need
// no device tree, so this runs on both systems).
#include "platform/bridge_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/port_names.h"

namespace {

using platform::BridgeChange;
using platform::UsbBridge;

// The vendor and product ids are the same for each bridge made here, so two of them can differ
// only in serial, device path, bus path and port number.
UsbBridge Bridge(const char* serial, const char* path, const char* bus, uint16_t port) {
  UsbBridge b;
  b.vid = 0x1a4b;
  b.pid = 5;
  b.serial = serial;
  b.devicePath = path;
  b.busPath = bus;
  b.portNumber = port;
  return b;
}

// "+serial" for appeared, "-serial" for gone.
std::vector<std::string> Names(const std::vector<BridgeChange>& changes) {
  std::vector<std::string> names;
  // The order of the changes is kept, so a comparison with the result checks their sequence as
  // well as their content.
  for (const BridgeChange& c : changes) names.push_back((c.appeared ? "+" : "-") + c.bridge.serial);
  return names;
}

TEST(KnownBridges, GoneBeforeNewAndAUnitSwappedOnItsSocketIsANewOne) {
  const UsbBridge a = Bridge("A", "/dev/ttyUSB0", "1-2", 1);
  const UsbBridge b = Bridge("B", "/dev/ttyUSB1", "1-3", 2);
  // Shares the device path, bus path and port number with A; only the serial tells the two apart.
  const UsbBridge swapped = Bridge("C", "/dev/ttyUSB0", "1-2", 1);
  // The same serial on the same bus path but with another node and port number, which counts as
  // one bridge gone and one new: "-B", "+B".
  UsbBridge renumbered = b;
  renumbered.devicePath = "/dev/ttyUSB2";
  renumbered.portNumber = 3;
  struct Step {
    std::vector<UsbBridge> now;
    std::vector<std::string> changes;
  };
  const Step steps[] = {
      {{a, b}, {"+A", "+B"}},
      {{a, b}, {}},
      {{b, a}, {}},  // the system's order changes nothing
      {{swapped, b}, {"-A", "+C"}},
      {{swapped, renumbered}, {"-B", "+B"}},
      {{}, {"-C", "-B"}},
  };
  // Lives across the steps, so each listing is compared with what the step before left here;
  // reordering the steps changes what they must report.
  std::vector<UsbBridge> known;
  for (const Step& step : steps) {
    std::vector<BridgeChange> changes;
    platform::UpdateKnownBridges(known, step.now, changes);
    EXPECT_EQ(Names(changes), step.changes);
  }
}

TEST(KnownBridges, ForgottenOnesComeBackAsNew) {
  const UsbBridge a = Bridge("A", "/dev/ttyUSB0", "1-2", 1);
  std::vector<UsbBridge> known;
  std::vector<BridgeChange> changes;
  platform::UpdateKnownBridges(known, {a}, changes);
  // Drops the first "+A", since the two calls below add to one list that is checked as a whole.
  changes.clear();
  // Takes A out of the known ones and reports it gone; without this the same listing again would
  // give no change.
  platform::ForgetBridges(known, [](const UsbBridge& b) { return b.busPath == "1-2"; }, changes);
  platform::UpdateKnownBridges(known, {a}, changes);  // plugged again before the listing
  EXPECT_EQ(Names(changes), (std::vector<std::string>{"-A", "+A"}));
}

class AddedPortWatch : public ::testing::Test {
 protected:
  // Added ports outlive a watch, so one left behind could show up in the next test.
  void TearDown() override { platform::ClearAddedPorts(); }
  std::vector<std::string> Next(platform::BridgeWatch& watch, uint32_t waitMs) {
    std::vector<BridgeChange> changes;
    std::string error;
    // EXPECT rather than ASSERT, as a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(watch.Next(waitMs, changes, error)) << error;
    return Names(changes);
  }
};

TEST_F(AddedPortWatch, PortsAtTheStartFirstThenEachComingAndGoing) {
  platform::AddPort("/dev/null", 0x1a4b, 5, "FIRST");
  // Product id 7 is not among the watched pairs, so this port must not be reported.
  platform::AddPort("/dev/null", 0x1a4b, 7, "OTHER-IDS");
  platform::BridgeWatch watch({{0x1a4b, 5}, {0x1a4b, 6}}, false);
  std::string error;
  ASSERT_TRUE(watch.Start(error)) << error;
  EXPECT_EQ(Next(watch, 0), std::vector<std::string>{"+FIRST"});
  EXPECT_TRUE(Next(watch, 0).empty());
  // Every port here has the path /dev/null, so the returned number is what tells RemovePort which
  // one to take away.
  const uint16_t second = platform::AddPort("/dev/null", 0x1a4b, 6, "SECOND");
  EXPECT_EQ(Next(watch, platform::BridgeWatch::kPollMs), std::vector<std::string>{"+SECOND"});
  platform::RemovePort(second);
  EXPECT_EQ(Next(watch, platform::BridgeWatch::kPollMs), std::vector<std::string>{"-SECOND"});
}

TEST_F(AddedPortWatch, WakeEndsAWaitAtOnce) {
  platform::BridgeWatch watch({{0x1a4b, 5}}, false);
  std::string error;
  ASSERT_TRUE(watch.Start(error)) << error;
  std::thread waker([&watch] {
    // Gives the main thread time to be inside its wait before the wake-up comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    watch.Wake();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(Next(watch, 60000).empty());
  // The thread uses the watch by reference and must end before both are destroyed.
  waker.join();
  // Far below the minute asked for: the wait ended on the wake-up.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(BridgeWatch, NextBeforeStartIsAFailure) {
  platform::BridgeWatch watch({{0x1a4b, 5}}, false);
  std::vector<BridgeChange> changes;
  std::string error;
  // Failure with a reason, unlike the true with an empty list that means nothing has changed.
  EXPECT_FALSE(watch.Next(0, changes, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
