// The bridge list on a mocked USB device tree: each bridge with its serial
// number exactly as the device reports it (whatever bytes those are), its
// device node, its by-id link and its bus path. Runs under umockdev-wrapper.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/device_registry.h"
#include "platform/port_names.h"
#include "platform/usb_bridges.h"
#include "product/unit_variants.h"
#include "tests/support/mock_bridge_fixture.h"

namespace {

const std::string kLong(300, 'L');
const uint16_t kPidA = kVariantFerro.productId;
const uint16_t kPidB = kVariantLumen.productId;

// Serial numbers a device may report: an escape sequence, a line feed, a
// backslash, bytes that are no UTF-8, 300 characters, none at all.
const kqtest::Bridge kBridges[] = {
    {"1-2", UNIT_VID, kPidA, "A\x1b[2J\x1b]0;pwned\x07", 0, "usb-Orvel_KQ_A\x1b[2J-if00-port0"},
    {"1-3", UNIT_VID, kPidA, "LINE\nFEED", 1},
    {"1-4", UNIT_VID, kPidA, "BACK\\SLASH", 2},
    {"1-5", UNIT_VID, kPidA, "BAD\xff\xfe", 3},
    {"1-6", UNIT_VID, kPidB, kLong.c_str(), 4},
    {"1-7", UNIT_VID, kPidA, nullptr, 5, "usb-Orvel_KQ_Ferro-if00-port0"},
    {"1-8", 0x0403, 0x6001, "DECOY", 6},
    {"1-9", UNIT_VID, kPidA, "UNBOUND", -1},
};

class UdevBridges : public kqtest::BedTest {
 protected:
  UdevBridges() : BedTest(kBridges) {}
  void TearDown() override { platform::ClearAddedPorts(); }
};

struct Expected {
  std::string serial, devicePath, byIdLink, busPath;
  uint16_t portNumber;
};

void ExpectBridges(const std::vector<platform::UsbBridge>& got, const std::vector<Expected>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].serial, expected[i].serial) << i;
    EXPECT_EQ(got[i].devicePath, expected[i].devicePath) << i;
    EXPECT_EQ(got[i].byIdLink, expected[i].byIdLink) << i;
    EXPECT_EQ(got[i].busPath, expected[i].busPath) << i;
    EXPECT_EQ(got[i].portNumber, expected[i].portNumber) << i;
  }
}

TEST_F(UdevBridges, EachBridgeWithTheExactBytesItReports) {
  ExpectBridges(platform::ListUsbBridges(UNIT_VID, kPidA, true),
                {
                    {"A\x1b[2J\x1b]0;pwned\x07", "/dev/ttyUSB0",
                     "/dev/serial/by-id/usb-Orvel_KQ_A\x1b[2J-if00-port0", "1-2", 1},
                    {"LINE\nFEED", "/dev/ttyUSB1", "", "1-3", 2},
                    {"BACK\\SLASH", "/dev/ttyUSB2", "", "1-4", 3},
                    {"BAD\xff\xfe", "/dev/ttyUSB3", "", "1-5", 4},
                    {"", "/dev/ttyUSB5", "/dev/serial/by-id/usb-Orvel_KQ_Ferro-if00-port0", "1-7", 6},
                    {"UNBOUND", "", "", "1-9", 0},
                });
  ExpectBridges(platform::ListUsbBridges(UNIT_VID, kPidB, true), {{kLong, "/dev/ttyUSB4", "", "1-6", 5}});
  EXPECT_TRUE(platform::ListUsbBridges(UNIT_VID, 0x0007, true).empty());
}

TEST_F(UdevBridges, AddedPortsComeAfterTheSystemsOrAlone) {
  const uint16_t number = platform::AddPort("/dev/pts/77", UNIT_VID, kPidB, "SIM-1");
  ASSERT_NE(number, 0);
  ExpectBridges(platform::ListUsbBridges(UNIT_VID, kPidB, true),
                {{kLong, "/dev/ttyUSB4", "", "1-6", 5}, {"SIM-1", "/dev/pts/77", "", "", number}});
  ExpectBridges(platform::ListUsbBridges(UNIT_VID, kPidB, false), {{"SIM-1", "/dev/pts/77", "", "", number}});
}

// Discovery's view of the same devices: odd serial numbers name their
// instances, a backslash (which would split the key path) gives the bus path.
TEST_F(UdevBridges, TheRegistryViewNamesInstancesWithoutSplittingKeys) {
  std::vector<std::string> names;
  ASSERT_TRUE(platform::CurrentRegistry().ListSubkeys(
      "SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_1a4b&Pid_0005", names));
  EXPECT_EQ(names, (std::vector<std::string>{"A\x1b[2J\x1b]0;pwned\x07", "LINE\nFEED", "1-4",
                                             "BAD\xff\xfe", "1-7", "UNBOUND"}));
}

}  // namespace
