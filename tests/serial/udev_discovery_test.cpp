// Discovery end to end on a mocked USB device tree: libudev reads mocked
// bridges, their /dev/ttyUSBn nodes are pseudo-terminals that this test
// serves, and CSilaVCPport finds and opens them with no hook of ours.
// Runs under umockdev-wrapper, which redirects /sys and /dev.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/debug_output.h"
#include "platform/device_registry.h"
#include "serial/Csilavcpport.h"
#include "tests/support/mock_bridge_fixture.h"

namespace {

using kqtest::Bridge;

const std::string kOpenFailed =
    "*** Error (SER) *** : Unable to open Serial COM Port (already in use ?) ";
const std::string kRegistry =
    "*** Error (USB) *** : Cannot access the KQ16 Registry parameters ***";

constexpr uint16_t kFtdiVid = 0x0403;

// Two bridges of variant A in ports 4 and 2 (listed in that order), one
// whose driver did not bind (no tty) sharing the default serial number of
// the first, and a decoy with other identifiers on the lowest port.
const Bridge kBridges[] = {
    {"1-2", UNIT_VID, kVariantFerro.productId, "0001", 3},
    {"1-3", UNIT_VID, kVariantFerro.productId, nullptr, 1},
    {"1-4", kFtdiVid, 0x6001, "DECOY", 0},
    {"1-5", UNIT_VID, kVariantFerro.productId, "0001", -1},
};

class UdevDiscovery : public kqtest::BedTest {
 protected:
  UdevDiscovery() : BedTest(kBridges) {}
  void SetUp() override {
    BedTest::SetUp();
    platform::SetDebugSink([this](const char* text) { trace.push_back(text); });
  }
  void TearDown() override { platform::SetDebugSink({}); }

  // Bytes flow both ways between the open port and the unit's end.
  void ExpectLinkTo(CSilaVCPport& port, int tty) {
    const int unit = bed.UnitSide(tty);
    ASSERT_GE(unit, 0);
    const uint8_t hello[] = {0xD0, 0x00, 0x13, 0x0A};
    ASSERT_EQ(port.Write(hello, sizeof hello), 1) << port.GetErrorText();
    uint8_t got[8] = {};
    size_t have = 0;
    while (have < sizeof hello) {
      pollfd p{unit, POLLIN, 0};
      ASSERT_GT(::poll(&p, 1, 5000), 0) << "nothing reached ttyUSB" << tty;
      const ssize_t n = ::read(unit, got + have, sizeof got - have);
      ASSERT_GT(n, 0);
      have += static_cast<size_t>(n);
    }
    EXPECT_EQ(std::memcmp(got, hello, sizeof hello), 0);
    const uint8_t answer[] = {0x34, 0x12, 0x11};
    ASSERT_EQ(::write(unit, answer, sizeof answer), static_cast<ssize_t>(sizeof answer));
    uint8_t buffer[9] = {};
    uint32_t count = 8;
    ASSERT_EQ(port.Read(buffer, count), 1) << port.GetErrorText();
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(std::memcmp(buffer, answer, sizeof answer), 0);
  }

  std::vector<std::string> trace;
};

TEST_F(UdevDiscovery, TheViewListsEachBridgeWithItsPort) {
  platform::DeviceRegistry& registry = platform::CurrentRegistry();
  const std::string key = "SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_1a4b&Pid_0005\\";
  ASSERT_EQ(UNIT_VID, 0x1A4B);
  std::vector<std::string> names;
  ASSERT_TRUE(registry.ListSubkeys(key, names));
  // Serial number, else bus path; a serial number seen twice stays apart.
  EXPECT_EQ(names, (std::vector<std::string>{"0001", "1-3", "0001&2"}));
  struct Case {
    const char* instance;
    platform::DeviceRegistry::ValueResult result;
    const char* portName;
  };
  using R = platform::DeviceRegistry::ValueResult;
  for (const Case& c : {Case{"0001", R::Ok, "COM4"}, Case{"1-3", R::Ok, "COM2"},
                        Case{"0001&2", R::Missing, ""}}) {
    std::string value = "stale";
    EXPECT_TRUE(registry.KeyExists(key + c.instance + "\\Device Parameters"));
    EXPECT_EQ(registry.ReadText(key + c.instance + "\\Device Parameters", "PortName", value),
              c.result)
        << c.instance;
    EXPECT_EQ(value, c.portName) << c.instance;
  }
  EXPECT_TRUE(registry.KeyExists("SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_0403&Pid_6001\\DECOY"));
  EXPECT_FALSE(registry.KeyExists("SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_1a4b&Pid_0006"));
}

TEST_F(UdevDiscovery, DeviceNumbersOpenTheRightTerminals) {
  CSilaVCPport port;
  ASSERT_EQ(port.OpenVCP(UnitFerro, 1), 1) << port.GetErrorText();
  EXPECT_EQ(port.PortNumber(), 2);  // /dev/ttyUSB1
  ExpectLinkTo(port, 1);
  EXPECT_EQ(trace.back(), "[SLA]       opening COM2");

  ASSERT_EQ(port.OpenVCP(UnitFerro, 2), 1) << port.GetErrorText();
  EXPECT_EQ(port.PortNumber(), 4);  // /dev/ttyUSB3
  ExpectLinkTo(port, 3);

  // The bridge without a tty counts as port 0, which cannot open.
  EXPECT_EQ(port.OpenVCP(UnitFerro, 3), 0);
  EXPECT_EQ(port.GetErrorText(), kOpenFailed);
  EXPECT_FALSE(port.IsOpen());
  const std::vector<std::string> expected = {
      "[SLA]  Regkey= SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_1a4b&Pid_0005\\",
      "[SLA]  3 entries found",
      "[SLA]  Number of Registry entries found is 3",
      "[SLA]    0) at COM4",
      "[SLA]       COM4 is /dev/ttyUSB3",
      "[SLA]    1) at COM2",
      "[SLA]       COM2 is /dev/ttyUSB1",
      "[SLA]    2) at COM0",
  };
  EXPECT_EQ(std::vector<std::string>(trace.end() - 8, trace.end()), expected);
}

TEST_F(UdevDiscovery, AHeldBridgeIsSkippedAndVariantBIsAbsent) {
  CSilaVCPport otherProgram;
  ASSERT_EQ(otherProgram.Open(2), 1) << otherProgram.GetErrorText();
  CSilaVCPport port;
  ASSERT_EQ(port.OpenVCP(UnitFerro, 1), 1) << port.GetErrorText();
  EXPECT_EQ(port.PortNumber(), 4);
  ExpectLinkTo(port, 3);

  EXPECT_EQ(port.OpenVCP(UnitLumen, 1), 0);
  EXPECT_EQ(port.GetErrorText(), kRegistry);
}

}  // namespace
