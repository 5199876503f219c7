// The watch on a mocked USB device tree whose bridges are plugged in and
// pulled out while it runs, announced by uevents as the kernel announces
// them. Runs under umockdev-wrapper.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/bridge_watch.h"
#include "product/unit_variants.h"
#include "tests/support/mock_bridge_fixture.h"

namespace {

using kqtest::Bridge;
using platform::BridgeChange;

// Generous: the events come within milliseconds; a machine busy with other
// tests may take longer, and a lost event must still end the wait.
constexpr uint32_t kEventWaitMs = 5000;

const uint16_t kPidA = kVariantFerro.productId;
const uint16_t kPidB = kVariantLumen.productId;
const Bridge kAtStart{"1-2", UNIT_VID, kPidA, "AT-START", 0};
const Bridge kUnbound{"1-3", UNIT_VID, kPidA, "UNBOUND", -1};
const Bridge kDecoy{"1-4", 0x0403, 0x6001, "DECOY", 1};
const Bridge kPlugged{"1-5", UNIT_VID, kPidB, "PLUGGED", 2};
const Bridge kStartBridges[] = {kUnbound, kDecoy};

class WatchOnMockedTree : public kqtest::BedTest {
 protected:
  WatchOnMockedTree() : BedTest(kStartBridges) {}
  void SetUp() override {
    BedTest::SetUp();
    Plug(kAtStart);
    std::string error;
    ASSERT_TRUE(watch.Start(error)) << error;
  }

  // Changes until `count` have come or the wait ran out, as "+serial tty"
  // and "-serial tty".
  std::vector<std::string> Collect(size_t count, uint32_t waitMs = kEventWaitMs) {
    std::vector<std::string> seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (seen.size() < count && std::chrono::steady_clock::now() < end) {
      std::vector<BridgeChange> changes;
      std::string error;
      EXPECT_TRUE(watch.Next(100, changes, error)) << error;
      for (const BridgeChange& c : changes) {
        seen.push_back((c.appeared ? "+" : "-") + c.bridge.serial + " " + c.bridge.devicePath);
      }
    }
    return seen;
  }
  // The watch only looks at the node's name, so it leads nowhere in
  // particular; it may come back after an unplug.
  void Plug(const Bridge& b) {
    std::string error;
    ASSERT_TRUE(bed.Add(b, "/dev/null", error)) << error;
  }
  void Unplug(const Bridge& b) {
    std::string error;
    ASSERT_TRUE(bed.Remove(b, error)) << error;
  }

  platform::BridgeWatch watch{{{UNIT_VID, kPidA}, {UNIT_VID, kPidB}}, true};
};

using Seen = std::vector<std::string>;

TEST_F(WatchOnMockedTree, UnitsAttachedAtTheStartComeFirstWithTheirPortsOnly) {
  EXPECT_EQ(Collect(1), Seen{"+AT-START /dev/ttyUSB0"});
  EXPECT_EQ(Collect(1, 300), Seen{});  // neither the unbound bridge nor the decoy
}

TEST_F(WatchOnMockedTree, PluggedAndPulledWhileItRuns) {
  Collect(1);
  Plug(kPlugged);
  EXPECT_EQ(Collect(1), Seen{"+PLUGGED /dev/ttyUSB2"});
  Unplug(kPlugged);
  EXPECT_EQ(Collect(1), Seen{"-PLUGGED /dev/ttyUSB2"});
  Unplug(kAtStart);
  EXPECT_EQ(Collect(1), Seen{"-AT-START /dev/ttyUSB0"});
  Plug(kAtStart);
  EXPECT_EQ(Collect(1), Seen{"+AT-START /dev/ttyUSB0"});
}

// Pulled and plugged again before the watch looks: still a new unit.
TEST_F(WatchOnMockedTree, PulledAndPluggedAgainBetweenTwoLooksIsSeenBothWays) {
  Collect(1);
  Unplug(kAtStart);
  Plug(kAtStart);
  EXPECT_EQ(Collect(2), (Seen{"-AT-START /dev/ttyUSB0", "+AT-START /dev/ttyUSB0"}));
}

// The USB device is announced before its driver makes the tty: the unit
// comes once its port does.
TEST_F(WatchOnMockedTree, ABridgeComesOnceItsPortIs) {
  Collect(1);
  Bridge unbound = kPlugged;
  unbound.tty = -1;
  Plug(unbound);
  EXPECT_EQ(Collect(1, 300), Seen{});
  Unplug(unbound);
  Plug(kPlugged);
  EXPECT_EQ(Collect(1), Seen{"+PLUGGED /dev/ttyUSB2"});
}

// The system tells of a port's removal before it stops listing the port:
// a look in between (another unit plugged in meanwhile) does not bring the
// pulled one back, and plugged in again it does come.
TEST_F(WatchOnMockedTree, APulledUnitStillListedIsNotBroughtBackByAnotherPlug) {
  Collect(1);
  umockdev_testbed_uevent(bed.Get(), "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0",
                          "remove");
  EXPECT_EQ(Collect(1), Seen{"-AT-START /dev/ttyUSB0"});
  Plug(kPlugged);
  EXPECT_EQ(Collect(2, 1000), Seen{"+PLUGGED /dev/ttyUSB2"});
  Unplug(kAtStart);
  EXPECT_EQ(Collect(1, 300), Seen{});
  Plug(kAtStart);
  EXPECT_EQ(Collect(1), Seen{"+AT-START /dev/ttyUSB0"});
}

TEST_F(WatchOnMockedTree, WakeEndsTheWaitWithoutChanges) {
  Collect(1);
  std::thread waker([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    watch.Wake();
  });
  std::vector<BridgeChange> changes;
  std::string error;
  EXPECT_TRUE(watch.Next(60000, changes, error)) << error;
  waker.join();
  EXPECT_TRUE(changes.empty());
}

}  // namespace
