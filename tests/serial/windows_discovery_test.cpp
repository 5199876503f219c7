// The serial port on a COM port that does not exist, and port discovery on
// the registry itself (RegOpenKeyExA, RegEnumKeyExA, RegQueryValueExA),
// below a scratch key of the test's own. The port numbers recorded there
// have no device, so every open fails as a missing port.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/debug_output.h"
#include "platform/device_registry.h"
#include "platform/windows/windows_registry.h"
#include "serial/Csilavcpport.h"
#include "tests/platform/windows/scratch_key.h"

namespace {

const std::string kRegistryText =
    "*** Error (USB) *** : Cannot access the KQ16 Registry parameters ***";
const std::string kFerroKey = "SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_1a4b&Pid_0005";

// A port number that no machine running the tests has.
constexpr uint16_t kMissingPort = 219;

TEST(WindowsSerialPort, MissingPortGivesTheOpenTextAndItsReason) {
  CCOMport port;
  EXPECT_EQ(port.Open(kMissingPort), 0);
  EXPECT_STREQ(port.GetErrorText(), CCOMport::MessageText(CCOMport::kOpenFailed));
  EXPECT_EQ(port.LastOpenErrno(), ENOENT);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.PortNumber(), 0);
}

class WindowsDiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(UNIT_VID, 0x1A4B) << "the keys below are written for the default UNIT_VID";
    ASSERT_TRUE(scratch.Ok());
    view = platform::MakeWindowsRegistry(scratch.Root());
    scope = std::make_unique<platform::RegistryScope>(view.get(), platform::RegistryScope::Reach::Process);
    platform::SetDebugSink([this](const char* text) { trace.push_back(text); });
  }
  void TearDown() override {
    platform::SetDebugSink({});
    scope.reset();
  }
  bool Instance(const std::string& name, const std::string& portName) {
    return scratch.SetText(kFerroKey + "\\" + name + "\\Device Parameters", "PortName", portName);
  }

  wintest::ScratchKey scratch;
  std::unique_ptr<platform::DeviceRegistry> view;
  std::unique_ptr<platform::RegistryScope> scope;
  std::vector<std::string> trace;
  CSilaVCPport port;
};

TEST_F(WindowsDiscoveryTest, RecordedPortsAreListedSortedAndTried) {
  ASSERT_TRUE(Instance("A1", "COM212"));
  ASSERT_TRUE(Instance("B2", "COM203"));
  ASSERT_TRUE(scratch.SetDword(kFerroKey + "\\C3\\Device Parameters", "PortName", 5));

  uint32_t count = 0;
  int32_t ports[CSilaVCPport::MaxPorts] = {};
  ASSERT_EQ(port.FindPorts(UNIT_VID, kVariantFerro.productId, count, ports), 1);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(ports[0], 0);  // a PortName that is no text counts as missing
  EXPECT_EQ(ports[1], 203);
  EXPECT_EQ(ports[2], 212);
  std::vector<std::string> listed;
  for (const std::string& line : trace) {
    if (line.find(") at COM") != std::string::npos) listed.push_back(line);
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"[SLA]    0) at COM212", "[SLA]    1) at COM203",
                                              "[SLA]    2) at COM0"}));

  trace.clear();
  EXPECT_EQ(port.OpenVCP(UnitFerro, 1), 0);
  EXPECT_STREQ(port.GetErrorText(), CCOMport::MessageText(CCOMport::kOpenFailed));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(trace.front(), "[SLA]  Regkey= " + kFerroKey + "\\");
}

TEST_F(WindowsDiscoveryTest, RegistryFailuresAndNoInstances) {
  // no device key at all
  EXPECT_EQ(port.OpenVCP(UnitFerro, 1), 0);
  EXPECT_EQ(port.GetErrorText(), kRegistryText);

  // a device key without instances: no device
  ASSERT_TRUE(scratch.AddKey(kFerroKey));
  EXPECT_EQ(port.OpenVCP(UnitFerro, 1), 0);
  EXPECT_STREQ(port.GetErrorText(), "*** Error (USB) *** : Cannot open KQ16 device number '1' ***");

  // an instance without Device Parameters spoils the whole list
  ASSERT_TRUE(Instance("A1", "COM212"));
  ASSERT_TRUE(scratch.AddKey(kFerroKey + "\\Z9"));
  uint32_t count = 0;
  int32_t ports[CSilaVCPport::MaxPorts] = {};
  EXPECT_EQ(port.FindPorts(UNIT_VID, kVariantFerro.productId, count, ports), 0);
  EXPECT_EQ(port.GetErrorText(), kRegistryText);
}

}  // namespace
