// The mocked-bridge test bed itself: a bridge added while a libudev monitor
// listens arrives with its tty's "add" event and shows in the bridge list;
// removed, it leaves with "remove" and is gone, by-id link and all.
// Runs under umockdev-wrapper.
#include <gtest/gtest.h>
#include <libudev.h>
#include <poll.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/usb_bridges.h"
#include "product/unit_variants.h"
#include "tests/support/mock_bridge_fixture.h"

namespace {

using Event = std::pair<std::string, std::string>;  // action, device node

// The tty events that libudev hands a program watching for bridges.
class TtyMonitor {
 public:
  TtyMonitor() : udev_(udev_new(), udev_unref), monitor_(nullptr, udev_monitor_unref) {
    if (!udev_) return;
    monitor_.reset(udev_monitor_new_from_netlink(udev_.get(), "udev"));
    if (!monitor_) return;
    udev_monitor_filter_add_match_subsystem_devtype(monitor_.get(), "tty", nullptr);
    udev_monitor_enable_receiving(monitor_.get());
  }
  bool Ok() const { return monitor_ != nullptr; }

  // The next count events (waiting up to 5 s for them), and any that follow
  // within 200 ms.
  std::vector<Event> Take(size_t count) {
    std::vector<Event> events;
    pollfd p{udev_monitor_get_fd(monitor_.get()), POLLIN, 0};
    while (::poll(&p, 1, events.size() < count ? 5000 : 200) > 0) {
      udev_device* device = udev_monitor_receive_device(monitor_.get());
      if (device == nullptr) continue;
      const char* action = udev_device_get_action(device);
      const char* node = udev_device_get_devnode(device);
      events.emplace_back(action ? action : "", node ? node : "");
      udev_device_unref(device);
    }
    return events;
  }

 private:
  std::unique_ptr<udev, decltype(&udev_unref)> udev_;
  std::unique_ptr<udev_monitor, decltype(&udev_monitor_unref)> monitor_;
};

const uint16_t kPidA = kVariantFerro.productId;

const kqtest::Bridge kPresent[] = {{"1-2", UNIT_VID, kPidA, "PRESENT", 0}};

class BridgeBedHotPlug : public kqtest::BedTest {
 protected:
  BridgeBedHotPlug() : BedTest(kPresent) {}

  std::vector<std::string> Serials() {
    std::vector<std::string> serials;
    for (const platform::UsbBridge& b : platform::ListUsbBridges(UNIT_VID, kPidA, true)) {
      serials.push_back(b.serial + " " + b.devicePath + " " + b.byIdLink);
    }
    return serials;
  }
};

TEST_F(BridgeBedHotPlug, AddAndRemoveSendTheKernelsEventsAndChangeTheTree) {
  TtyMonitor monitor;
  ASSERT_TRUE(monitor.Ok());
  const kqtest::Bridge late = {"1-3", UNIT_VID, kPidA, "LATE", 4, "usb-Orvel_KQ_Ferro_LATE-if00-port0"};
  std::string error;
  ASSERT_TRUE(bed.Add(late, error)) << error;
  EXPECT_EQ(monitor.Take(1), (std::vector<Event>{{"add", "/dev/ttyUSB4"}}));
  EXPECT_EQ(Serials(), (std::vector<std::string>{
                           "PRESENT /dev/ttyUSB0 ",
                           "LATE /dev/ttyUSB4 /dev/serial/by-id/usb-Orvel_KQ_Ferro_LATE-if00-port0"}));
  EXPECT_GE(bed.UnitSide(4), 0);

  ASSERT_TRUE(bed.Remove(late, error)) << error;
  EXPECT_EQ(monitor.Take(1), (std::vector<Event>{{"remove", "/dev/ttyUSB4"}}));
  EXPECT_EQ(Serials(), (std::vector<std::string>{"PRESENT /dev/ttyUSB0 "}));

  // Removed twice, or never added: a reason, nothing else changes.
  EXPECT_FALSE(bed.Remove(late, error));
  EXPECT_NE(error.find("1-3"), std::string::npos) << error;
  // The same bridge comes back, on another tty: umockdev keeps a removed
  // node's name, and the bed says so instead of aborting.
  EXPECT_FALSE(bed.Add(late, error));
  EXPECT_NE(error.find("/dev/ttyUSB4 was removed"), std::string::npos) << error;
  kqtest::Bridge again = late;
  again.tty = 5;
  ASSERT_TRUE(bed.Add(again, error)) << error;
  EXPECT_EQ(monitor.Take(1), (std::vector<Event>{{"add", "/dev/ttyUSB5"}}));
  EXPECT_EQ(Serials().size(), 2u);
}

// A bridge whose node leads to a terminal of the test's own comes and goes
// on the same tty, as a unit pulled and plugged again on one socket does.
TEST_F(BridgeBedHotPlug, AServedBridgeComesBackOnItsTty) {
  TtyMonitor monitor;
  ASSERT_TRUE(monitor.Ok());
  const kqtest::Bridge served = {"1-5", UNIT_VID, kPidA, "SERVED", 6};
  std::string error;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(bed.Add(served, "/dev/null", error)) << error;
    EXPECT_EQ(monitor.Take(1), (std::vector<Event>{{"add", "/dev/ttyUSB6"}}));
    EXPECT_EQ(Serials().back(), "SERVED /dev/ttyUSB6 ");
    EXPECT_EQ(bed.UnitSide(6), -1);  // no pseudo-terminal of the bed's own
    ASSERT_TRUE(bed.Remove(served, error)) << error;
    EXPECT_EQ(monitor.Take(1), (std::vector<Event>{{"remove", "/dev/ttyUSB6"}}));
  }
}

// A bridge without a tty (no driver bound) comes and goes without tty events.
TEST_F(BridgeBedHotPlug, ABridgeWithoutTtyBringsNoTtyEvent) {
  TtyMonitor monitor;
  ASSERT_TRUE(monitor.Ok());
  const kqtest::Bridge unbound = {"1-4", UNIT_VID, kPidA, "UNBOUND", -1};
  std::string error;
  ASSERT_TRUE(bed.Add(unbound, error)) << error;
  EXPECT_EQ(Serials().back(), "UNBOUND  ");
  ASSERT_TRUE(bed.Remove(unbound, error)) << error;
  EXPECT_TRUE(monitor.Take(0).empty());
  EXPECT_EQ(Serials().size(), 1u);
}

}  // namespace
