// Port discovery (CSilaVCPport) on an in-memory registry, with real
// pseudo-terminals behind the port numbers that are meant to open.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/debug_output.h"
#include "platform/device_registry.h"
#include "platform/port_names.h"
#include "platform/serial_device.h"
#include "serial/Csilavcpport.h"
#include "serial/bridge_census.h"
#include "tests/platform/pty_pair.h"

namespace {

using platform::MemoryRegistry;
using testpty::PtyPair;

// Checks how a unit type and a device number lead to an open port. FindPorts collects the PortName
// values below the device key and sorts the numbers; OpenVCP tries them in that order until enough
// have opened. The DiscoveryTest fixture sets its own registry for the process, gathers the debug
// lines in trace, and ties port numbers to pseudo-terminals with NewPort. A test first writes its
// instances, then calls the port and compares result, error text, port number and trace. The
// census test uses the same registry with CountBridges, and the system view test does without the
// fixture.
const std::string kOpenFailed =
    "*** Error (SER) *** : Unable to open Serial COM Port (already in use ?) ";
const std::string kUnsupported = "*** Error (USB) *** : Unsupported VCP device indicator *** ";
const std::string kRegistry =
    "*** Error (USB) *** : Cannot access the KQ16 Registry parameters ***";
// n is the device number asked of OpenVCP, not a COM number: OpenVCP(2, 3) on two good ports gives
// CannotOpen(3).
std::string CannotOpen(int n) {
  return "*** Error (USB) *** : Cannot open KQ16 device number '" + std::to_string(n) + "' ***";
}

const std::string kFerroKey = "SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_1a4b&Pid_0005";

class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with keys that
    // do not match UNIT_VID.
    ASSERT_EQ(UNIT_VID, 0x1A4B) << "the keys below are written for the default UNIT_VID";
    platform::SetDebugSink([this](const char* text) { trace.push_back(text); });
  }
  void TearDown() override {
    // The sink holds a pointer to this fixture, so it must go before trace is destroyed.
    platform::SetDebugSink({});
    // Added ports belong to the process, not to the fixture; left in place they would still be
    // there for later tests.
    for (uint16_t number : added) platform::RemovePort(number);
  }

  // A pseudo-terminal with a port number; returns the number.
  uint16_t NewPort() {
    ptys.push_back(std::make_unique<PtyPair>());
    EXPECT_TRUE(ptys.back()->Ok());
    // These identifiers match no unit type, so such a port is reached only through the registry
    // entries a test writes.
    const uint16_t number = platform::AddPort(ptys.back()->SlavePath(), 0x0bad, 0x0bad);
    EXPECT_NE(number, 0);
    added.push_back(number);
    return number;
  }
  // The port name sits two levels below the device key: instance "a" with "COM9" becomes the value
  // PortName in kFerroKey\a\Device Parameters.
  void AddInstance(const std::string& key, const std::string& instance,
                   const std::string& portName) {
    registry.SetText(key + "\\" + instance + "\\Device Parameters", "PortName", portName);
  }
  static std::string Com(uint16_t number) { return "COM" + std::to_string(number); }
  // Finds out by opening the port itself, so true means only that the open failed; a number
  // without a device gives true as well. The probe lets go of the port on return.
  bool Held(uint16_t number) {
    platform::SerialDevice probe;
    return !probe.Open(number);
  }

  MemoryRegistry registry;
  // Points at registry, so it must be declared after it: members are destroyed in reverse order,
  // and the scope ends first.
  const platform::RegistryScope onlyThis{&registry, platform::RegistryScope::Reach::Process};
  std::vector<std::string> trace;
  // Kept in the order of the NewPort calls; the trace tests index it by that order.
  std::vector<std::unique_ptr<PtyPair>> ptys;
  std::vector<uint16_t> added;
  CSilaVCPport port;
};

TEST_F(DiscoveryTest, UnitTypesGiveTheirIdentifiers) {
  struct Case {
    int32_t type;
    uint16_t vid, pid;
  };
  for (const Case& c : {Case{1, 0x10C4, 0xEA60}, Case{2, UNIT_VID, 0x0005},
                        Case{3, UNIT_VID, 0x0006}}) {
    uint16_t vid = 0;
    uint16_t pid = 0;
    EXPECT_EQ(port.GetVidPid(c.type, vid, pid), 1);
    EXPECT_EQ(vid, c.vid);
    EXPECT_EQ(pid, c.pid);
  }
  // 7 and 9 are markers: a refused type must leave both outputs as they were.
  for (int32_t type : {0, 4, -1}) {
    uint16_t vid = 7;
    uint16_t pid = 9;
    EXPECT_EQ(port.GetVidPid(type, vid, pid), 0);
    EXPECT_EQ(port.GetErrorText(), kUnsupported);
    EXPECT_EQ(vid, 7);
    EXPECT_EQ(pid, 9);
  }
}

TEST_F(DiscoveryTest, UnsupportedUnitTypeClosesAndReadsNoRegistry) {
  const uint16_t held = NewPort();
  for (int32_t type : {0, 4}) {
    // Opened first so that the refused type has something to close. Held then shows that the port
    // was really released, and the access count of 0 that the type is checked before any key is
    // read.
    ASSERT_EQ(port.Open(held), 1);
    EXPECT_EQ(port.OpenVCP(type, 1), 0);
    EXPECT_EQ(port.GetErrorText(), kUnsupported);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(Held(held));
  }
  EXPECT_EQ(registry.Accesses(), 0);
  EXPECT_TRUE(trace.empty());
}

TEST_F(DiscoveryTest, TwoOpenablePortsAreTakenInAscendingOrder) {
  const uint16_t low = NewPort();   // "COM3"
  const uint16_t high = NewPort();  // "COM12"
  // The higher number is written first, so registry order and ascending order differ and the test
  // can tell them apart.
  AddInstance(kFerroKey, "5&2a1b3c&0&1", Com(high));
  AddInstance(kFerroKey, "5&2a1b3c&0&2", Com(low));

  ASSERT_EQ(port.OpenVCP(2, 1), 1) << port.GetErrorText();
  EXPECT_EQ(port.PortNumber(), low);
  // The listing keeps registry order, high before low, while the opening goes by the sorted list.
  // For device 1 the search stops at low, so there is a single opening line.
  const std::vector<std::string> expected = {
      "[SLA]  Regkey= " + kFerroKey + "\\",
      "[SLA]  2 entries found",
      "[SLA]  Number of Registry entries found is 2",
      "[SLA]    0) at " + Com(high),
      "[SLA]       " + Com(high) + " is " + ptys[1]->SlavePath(),
      "[SLA]    1) at " + Com(low),
      "[SLA]       " + Com(low) + " is " + ptys[0]->SlavePath(),
      "[SLA]       opening " + Com(low),
  };
  EXPECT_EQ(trace, expected);

  ASSERT_EQ(port.OpenVCP(2, 2), 1);
  EXPECT_EQ(port.PortNumber(), high);
  EXPECT_FALSE(Held(low));  // opened, counted and closed again
  EXPECT_EQ(trace.back(), "[SLA]       opening " + Com(high));

  // Both ports open, but 2 is less than 3. As no open failed, the text names the device number
  // instead of kOpenFailed.
  EXPECT_EQ(port.OpenVCP(2, 3), 0);
  EXPECT_EQ(port.GetErrorText(), CannotOpen(3));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(Held(low));
  EXPECT_FALSE(Held(high));
}

TEST_F(DiscoveryTest, HeldPortIsSkippedAndNotCounted) {
  const uint16_t low = NewPort();
  const uint16_t high = NewPort();
  AddInstance(kFerroKey, "a", Com(high));
  AddInstance(kFerroKey, "b", Com(low));
  // A second handle stands in for another program; while it lives, opening low fails.
  platform::SerialDevice otherProgram;
  ASSERT_TRUE(otherProgram.Open(low));

  ASSERT_EQ(port.OpenVCP(2, 1), 1) << port.GetErrorText();
  EXPECT_EQ(port.PortNumber(), high);
  // Only high can be counted, so device 2 is not reached, and the text of the failed open of low
  // is the one that stays.
  EXPECT_EQ(port.OpenVCP(2, 2), 0);
  EXPECT_EQ(port.GetErrorText(), kOpenFailed);
  EXPECT_FALSE(port.IsOpen());
}

TEST_F(DiscoveryTest, FailuresOfTheRegistry) {
  struct Case {
    const char* what;
    void (*fill)(MemoryRegistry&);
    int result;
    // The count starts at 99, so 99 here means that FindPorts left it alone, while 0 and 3 were
    // written by it.
    uint32_t count;
    std::string text;
  };
  const Case cases[] = {
      {"device key missing",
       [](MemoryRegistry& r) { r.AddKey("SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_10c4&Pid_ea60"); },
       0, 99, kRegistry},
      {"no subkeys", [](MemoryRegistry& r) { r.AddKey(kFerroKey); }, 1, 0, ""},
      {"an instance without Device Parameters",
       [](MemoryRegistry& r) {
         r.SetText(kFerroKey + "\\good\\Device Parameters", "PortName", "COM4");
         // This one entry makes the whole call fail, although the count already covers all three.
         r.AddKey(kFerroKey + "\\bare");
         r.SetText(kFerroKey + "\\later\\Device Parameters", "PortName", "COM5");
       },
       0, 3, kRegistry},
  };
  for (const Case& c : cases) {
    MemoryRegistry fresh;
    c.fill(fresh);
    // Declared after fresh so that it ends before the registry it points at.
    const platform::RegistryScope onlyFresh(&fresh, platform::RegistryScope::Reach::Process);
    // A new object for each case, since a text left from the case before would spoil the row that
    // expects none.
    CSilaVCPport discovery;
    uint32_t count = 99;
    int32_t ports[CSilaVCPport::MaxPorts] = {};
    EXPECT_EQ(discovery.FindPorts(UNIT_VID, 0x0005, count, ports), c.result) << c.what;
    EXPECT_EQ(count, c.count) << c.what;
    EXPECT_EQ(discovery.GetErrorText(), c.text) << c.what;
  }
}

TEST_F(DiscoveryTest, NoSubkeysMeansNoDevice) {
  registry.AddKey(kFerroKey);
  // An empty device key is a successful listing of no ports, so the error is about the device
  // number and not about the registry.
  EXPECT_EQ(port.OpenVCP(2, 1), 0);
  EXPECT_EQ(port.GetErrorText(), CannotOpen(1));
}

TEST_F(DiscoveryTest, InstanceWithoutPortNameIsSkipped) {
  const uint16_t good = NewPort();
  // Device Parameters exists and only the value is missing. That gives port 0 instead of a failed
  // listing; 0 sorts first, fails to open and is not counted.
  registry.AddKey(kFerroKey + "\\no-port\\Device Parameters");
  AddInstance(kFerroKey, "good", Com(good));
  ASSERT_EQ(port.OpenVCP(2, 1), 1);
  EXPECT_EQ(port.PortNumber(), good);
  // Index 3 is the first entry line, after the key, the entries found and the number listed.
  EXPECT_EQ(trace[3], "[SLA]    0) at COM0");
  // Port 0 failed to open: its text is the one left when too few open.
  EXPECT_EQ(port.OpenVCP(2, 2), 0);
  EXPECT_EQ(port.GetErrorText(), kOpenFailed);
}

TEST_F(DiscoveryTest, PortNamesBecomeNumbers) {
  struct Case {
    const char* value;  // nullptr: no value at all
    bool text;
    int32_t port;
    bool traced;  // an extra trace line says why it counts as missing
  };
  // Every port number from 1 to 65535 is traced with its device node too.
  const Case cases[] = {
      {"COM7", true, 7, false},           {"COM12", true, 12, false},
      {"COM", true, 0, false},            {"CO", true, 0, false},
      {"", true, 0, false},               {nullptr, true, 0, false},
      {"com5", true, 5, false},           {"LPT1", true, 1, false},
      {"COM12x", true, 12, false},        {"COMX1", true, 0, false},
      {"COM0x10", true, 0, false},        {"COM99999999", true, 99999999, false},
      {"COM123456789", true, 0, true},    {"COM4", false, 0, true},
  };
  for (const Case& c : cases) {
    MemoryRegistry fresh;
    const std::string parameters = kFerroKey + "\\x\\Device Parameters";
    fresh.AddKey(parameters);
    if (c.value != nullptr && c.text) fresh.SetText(parameters, "PortName", c.value);
    if (!c.text) fresh.SetNonText(parameters, "PortName");
    const platform::RegistryScope onlyFresh(&fresh, platform::RegistryScope::Reach::Process);
    trace.clear();
    uint32_t count = 0;
    int32_t ports[CSilaVCPport::MaxPorts] = {};
    ASSERT_EQ(port.FindPorts(UNIT_VID, 0x0005, count, ports), 1);
    ASSERT_EQ(count, 1u);
    const std::string label = c.value ? c.value : "(none)";
    EXPECT_EQ(ports[0], c.port) << label;
    // Only numbers that fit a port, 1 to 65535, get a device node line; 99999999 is listed without
    // one.
    const bool named = c.port > 0 && c.port <= 0xFFFF;
    // Three heading lines and the entry line make 4. COM7 adds its node line for 5; COM123456789
    // adds the reason line instead, also 5.
    EXPECT_EQ(trace.size(), (c.traced ? 5u : 4u) + (named ? 1u : 0u)) << label;
    const std::string com = "COM" + std::to_string(c.port);
    EXPECT_EQ(trace[trace.size() - (named ? 2 : 1)], "[SLA]    0) at " + com) << label;
    if (named) {
      const std::string node = platform::PortDevicePath(static_cast<uint16_t>(c.port));
      EXPECT_EQ(trace.back(), "[SLA]       " + com + " is " + node) << label;
    }
  }
}

TEST_F(DiscoveryTest, MoreInstancesThanTheListHoldsAreLeftOut) {
  // 25 instances in registry order, port numbers falling: 100, 99, ... 76.
  for (int i = 0; i < 25; ++i) {
    AddInstance(kFerroKey, "inst" + std::to_string(100 + i), "COM" + std::to_string(100 - i));
  }
  // Extra elements behind the list, filled with -77, show any write past MaxPorts.
  constexpr int kGuard = 4;
  int32_t ports[CSilaVCPport::MaxPorts + kGuard];
  for (int32_t& p : ports) p = -77;
  uint32_t count = 0;
  ASSERT_EQ(port.FindPorts(UNIT_VID, 0x0005, count, ports), 1);
  EXPECT_EQ(count, 20u);
  // The cut comes before the sort: the first 20 instances hold 100 down to 81, so 76 to 80 are
  // missing although they are the lowest.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(ports[i], 81 + i);  // the first 20, sorted
  for (int i = 20; i < 20 + kGuard; ++i) EXPECT_EQ(ports[i], -77) << "written past the list";
  // Four heading lines, one of them about the skipped entries, and two lines for each of 20 ports:
  // 44.
  ASSERT_EQ(trace.size(), 4u + 2 * 20u);
  EXPECT_EQ(trace[1], "[SLA]  25 entries found");
  EXPECT_EQ(trace[2], "[SLA]  only the first 20 entries are listed, 5 skipped");
  EXPECT_EQ(trace[3], "[SLA]  Number of Registry entries found is 20");
  EXPECT_EQ(trace[4], "[SLA]    0) at COM100");
  EXPECT_EQ(trace[5], "[SLA]       COM100 is " + platform::PortDevicePath(100));
  EXPECT_EQ(trace[trace.size() - 2], "[SLA]    19) at COM81");
}

TEST_F(DiscoveryTest, EqualPortNumbersStaySideBySide) {
  AddInstance(kFerroKey, "a", "COM9");
  AddInstance(kFerroKey, "b", "COM2");
  AddInstance(kFerroKey, "c", "COM9");
  AddInstance(kFerroKey, "d", "COM1");
  uint32_t count = 0;
  int32_t ports[CSilaVCPport::MaxPorts] = {};
  ASSERT_EQ(port.FindPorts(UNIT_VID, 0x0005, count, ports), 1);
  // Duplicates are kept, not merged: 9, 2, 9, 1 becomes 1, 2, 9, 9.
  EXPECT_EQ(std::vector<int32_t>(ports, ports + count), (std::vector<int32_t>{1, 2, 9, 9}));
}

TEST_F(DiscoveryTest, AllPortsOpenButTooFew) {
  const uint16_t only = NewPort();
  AddInstance(kFerroKey, "only", Com(only));
  EXPECT_EQ(port.OpenVCP(2, 2), 0);
  EXPECT_EQ(port.GetErrorText(), CannotOpen(2));
  EXPECT_FALSE(Held(only));
  // Device numbers start at 1, so 0 is refused even though a port could open.
  EXPECT_EQ(port.OpenVCP(2, 0), 0);
  EXPECT_EQ(port.GetErrorText(), CannotOpen(0));
}

// The system's own view, as the programmer meets a simulated unit: the added
// port stands beside whatever bridges libudev finds (none of variant A on a
// test machine) and opens as device 1.
TEST(DiscoverySystemView, AnAddedPortIsFoundAndOpened) {
  PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  // Registered with the unit's real identifiers, because here they alone lead discovery to the
  // port.
  const uint16_t number = platform::AddPort(pty.SlavePath(), UNIT_VID, kVariantFerro.productId);
  ASSERT_NE(number, 0);
  CSilaVCPport port;
  EXPECT_EQ(port.OpenVCP(UnitFerro, 1), 1) << port.GetErrorText();
  EXPECT_EQ(port.PortNumber(), number);
  const uint8_t byte = 0x42;
  EXPECT_EQ(port.Write(&byte, 1), 1);
  EXPECT_EQ(pty.Receive(1, 2000), std::vector<uint8_t>{0x42});
  port.Close();
  platform::RemovePort(number);
  // With the port removed the same call fails, so the success above came from the added port.
  EXPECT_EQ(port.OpenVCP(UnitFerro, 1), 0);
}

// Why no unit was found: the bridges of the kinds looked for, with and
// without a port, and how many serial bridges of other kinds there are.
TEST_F(DiscoveryTest, BridgeCensusTellsUnitsFromOtherKinds) {
  EXPECT_EQ(CountBridges({UnitFerro}).otherBridges, 0u);  // an empty view
  const std::string usb = "SYSTEM\\CurrentControlSet\\Enum\\USB\\";
  AddInstance(kFerroKey, "with-port", "COM3");
  registry.AddKey(kFerroKey + "\\no-port\\Device Parameters");
  AddInstance(usb + "Vid_1a4b&Pid_0006", "lumen", "COM4");
  AddInstance(usb + "Vid_0403&Pid_6001", "other", "COM5");
  // The identifiers of unit type 1, in capitals; they count as another kind because that type is
  // not asked for.
  AddInstance(usb + "VID_10C4&PID_EA60", "maker-ids", "COM6");
  registry.AddKey(usb + "Vid_1d6b&Pid_0002\\hub\\Device Parameters");  // no port: no bridge

  const BridgeCensus ferro = CountBridges({UnitFerro});
  EXPECT_EQ(ferro.unitBridges, 1u);
  EXPECT_EQ(ferro.unitBridgesWithoutPort, 1u);
  EXPECT_EQ(ferro.otherBridges, 3u);
  // Asking for UnitLumen too moves COM4 from the other bridges to the units: 1 and 3 become 2 and
  // 2. The bridge without a port is counted apart in both cases.
  const BridgeCensus both = CountBridges({UnitFerro, UnitLumen});
  EXPECT_EQ(both.unitBridges, 2u);
  EXPECT_EQ(both.unitBridgesWithoutPort, 1u);
  EXPECT_EQ(both.otherBridges, 2u);
}

}  // namespace
