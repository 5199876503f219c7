// Port numbers, the added-ports table and the registry views.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "platform/device_registry.h"
#include "platform/port_names.h"
#include "platform/registry_layout.h"

namespace {

using platform::DeviceRegistry;
using platform::MemoryRegistry;
using Result = DeviceRegistry::ValueResult;

// Checks the table of added ports, the registry views built from it and the text forms of keys and
// port names. The table is shared by the whole process, so the fixture empties it around each
// test, and the expected numbers count from an empty table. The view tests add ports first and
// then look them up as registry keys, both through a view of their own and through the current
// registry. Scopes swap that current registry for a while and must end in reverse order of their
// start. The in-memory tree and the name conversions are tested without the table.
class PortNames : public ::testing::Test {
 protected:
  void SetUp() override { platform::ClearAddedPorts(); }
  void TearDown() override { platform::ClearAddedPorts(); }
};

TEST_F(PortNames, AddedPortsTakeTheLowestFreeNumber) {
  const uint16_t a = platform::AddPort("/dev/pts/a", 1, 2);
  const uint16_t b = platform::AddPort("/dev/pts/b", 1, 2, "named");
  const uint16_t c = platform::AddPort("/dev/pts/c", 3, 4);
  EXPECT_EQ(a, 1000);
  EXPECT_EQ(b, 1001);
  EXPECT_EQ(c, 1002);
  EXPECT_EQ(platform::PortDevicePath(b), "/dev/pts/b");

  platform::RemovePort(b);
  EXPECT_EQ(platform::PortDevicePath(b), "");
  EXPECT_EQ(platform::AddPort("/dev/pts/d", 1, 2), 1001);  // the gap is filled first

  // The list comes in number order, not in order of adding: the port added last took 1001 and so
  // stands between 1000 and 1002.
  const std::vector<platform::AddedPort> ports = platform::AddedPorts();
  ASSERT_EQ(ports.size(), 3u);
  // A port added without a name gets its instance from its number.
  EXPECT_EQ(ports[0].instance, "added-port-1000");
  EXPECT_EQ(ports[1].path, "/dev/pts/d");
  EXPECT_EQ(ports[2].vid, 3);
  EXPECT_EQ(ports[2].pid, 4);
}

TEST_F(PortNames, FullTableRefusesMore) {
  // Held as int, since 65536 does not fit a uint16_t. With the first number at 1000 there is room
  // for 64536 ports, 1000 to 65535.
  const int room = 65536 - platform::kFirstAddedPort;
  for (int i = 0; i < room; ++i) ASSERT_NE(platform::AddPort("/dev/x", 1, 1), 0) << i;
  // 0 is never a port's number here, so it can report a full table.
  EXPECT_EQ(platform::AddPort("/dev/x", 1, 1), 0);
  platform::RemovePort(1234);
  // With every other number taken, only the freed 1234 can come back.
  EXPECT_EQ(platform::AddPort("/dev/y", 1, 1), 1234);
}

TEST_F(PortNames, ConcurrentAddsGetDistinctNumbers) {
  std::vector<std::thread> threads;
  std::vector<std::vector<uint16_t>> got(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const uint16_t n = platform::AddPort("/dev/t" + std::to_string(t), 1, 1);
        // Each thread appends to its own list, so the lists need no lock and the table is the only
        // thing contended.
        got[t].push_back(n);
        // The path is not checked; the lookup only runs reads of the table in between the adds of
        // other threads.
        if (i % 3 == 0) platform::PortDevicePath(n);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<uint16_t> all;
  for (const auto& list : got) all.insert(list.begin(), list.end());
  // The set drops duplicates, so 4 x 200 adds leave 800 entries only if no number was handed out
  // twice.
  EXPECT_EQ(all.size(), 800u);
  EXPECT_EQ(platform::AddedPorts().size(), 800u);
}

TEST(MemoryRegistryTest, KeysValuesAndOrder) {
  MemoryRegistry tree;
  tree.SetText("A\\B\\zeta\\Device Parameters", "PortName", "COM4");
  tree.AddKey("A\\B\\alpha\\");
  tree.SetNonText("A\\B\\alpha", "PortName");
  // Creates "mid" on the way to "deeper"; the listing below expects it as a subkey in its own
  // right.
  tree.AddKey("A\\B\\mid\\deeper");

  EXPECT_TRUE(tree.KeyExists("a\\b"));
  EXPECT_TRUE(tree.KeyExists("A\\B\\"));
  EXPECT_TRUE(tree.KeyExists("a\\b\\ZETA\\device parameters\\"));
  EXPECT_FALSE(tree.KeyExists("A\\C"));
  // A key matches by whole path parts, so the beginning of "zeta" is not a key.
  EXPECT_FALSE(tree.KeyExists("A\\B\\zet"));

  std::vector<std::string> names{"stale"};
  ASSERT_TRUE(tree.ListSubkeys("a\\b\\", names));
  EXPECT_EQ(names, (std::vector<std::string>{"zeta", "alpha", "mid"}));  // insertion order
  EXPECT_FALSE(tree.ListSubkeys("A\\C", names));
  // A failed listing must empty the caller's vector, or names from an earlier call would pass for
  // results.
  EXPECT_TRUE(names.empty());

  std::string value = "stale";
  EXPECT_EQ(tree.ReadText("A\\B\\zeta\\Device Parameters\\", "portname", value), Result::Ok);
  EXPECT_EQ(value, "COM4");
  EXPECT_EQ(tree.ReadText("A\\B\\alpha", "PortName", value), Result::NotText);
  EXPECT_EQ(tree.ReadText("A\\B\\mid", "PortName", value), Result::Missing);
  EXPECT_EQ(tree.ReadText("A\\nowhere", "PortName", value), Result::Missing);
  EXPECT_EQ(value, "");
  // Counts the queries alone, failed ones included: 5 KeyExists, 2 ListSubkeys and 4 ReadText. The
  // calls that built the tree add nothing.
  EXPECT_EQ(tree.Accesses(), 11);
}

class AddedPortsView : public PortNames {};

TEST_F(AddedPortsView, ShowsEachAddedPortUnderItsIdentifiers) {
  const uint16_t a = platform::AddPort("/dev/pts/a", 0x1A4B, 0x0005, "sim-a");
  const uint16_t b = platform::AddPort("/dev/pts/b", 0x1A4B, 0x0005, "sim-a");  // same name
  const uint16_t c = platform::AddPort("/dev/pts/c", 0x10C4, 0xEA60);
  const std::string ferro = "SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_1a4b&Pid_0005\\";

  std::unique_ptr<DeviceRegistry> view = platform::MakeAddedPortsRegistry();
  for (DeviceRegistry* registry : {view.get(), &platform::CurrentRegistry()}) {
    std::vector<std::string> names;
    ASSERT_TRUE(registry->ListSubkeys(ferro, names));
    // The system's own devices may come first; the added ones follow.
    ASSERT_GE(names.size(), 2u);
    // Needs the size check above: with fewer than two names, end() - 2 would point before the
    // start.
    const std::vector<std::string> last(names.end() - 2, names.end());
    // Two ports with the same identifiers and name would share one key, so the second gets "&2"
    // after its name.
    EXPECT_EQ(last, (std::vector<std::string>{"sim-a", "sim-a&2"}));
    std::string value;
    EXPECT_EQ(registry->ReadText(ferro + "sim-a\\Device Parameters", "PortName", value),
              Result::Ok);
    EXPECT_EQ(value, "COM" + std::to_string(a));
    EXPECT_EQ(registry->ReadText(ferro + "sim-a&2\\Device Parameters", "PortName", value),
              Result::Ok);
    EXPECT_EQ(value, "COM" + std::to_string(b));
    EXPECT_TRUE(registry->KeyExists(
        "SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_10c4&Pid_ea60\\added-port-" +
        std::to_string(c) + "\\Device Parameters"));
  }

  // The view is read anew: a removed port is gone at once.
  platform::RemovePort(a);
  std::vector<std::string> names;
  ASSERT_TRUE(view->ListSubkeys(ferro, names));
  // The suffix is worked out from the ports present at each reading: once the first port is gone,
  // the second moves from "sim-a&2" to plain "sim-a". An instance name kept from an earlier
  // listing may therefore mean another port later.
  EXPECT_EQ(names, (std::vector<std::string>{"sim-a"}));
  platform::ClearAddedPorts();
  EXPECT_FALSE(view->KeyExists(ferro));
}

// A scope stands in for the view before it until it ends: in the process,
// or on its own thread alone, ahead of the process's view.
TEST_F(AddedPortsView, ScopesStandInUntilTheyEnd) {
  using Reach = platform::RegistryScope::Reach;
  // Declared ahead of the scopes, so that the registries outlive the scopes that point to them.
  MemoryRegistry outer, inner, mine;
  DeviceRegistry* const system = &platform::CurrentRegistry();
  const auto elsewhere = [] {
    DeviceRegistry* seen = nullptr;
    // A new thread has no scope of its own and so sees the process's view. The join comes before
    // seen is read, so there is no race on it.
    std::thread([&] { seen = &platform::CurrentRegistry(); }).join();
    return seen;
  };
  {
    const platform::RegistryScope process(&outer, Reach::Process);
    EXPECT_EQ(&platform::CurrentRegistry(), &outer);
    {
      const platform::RegistryScope nested(&inner, Reach::Process);
      EXPECT_EQ(&platform::CurrentRegistry(), &inner);
      {
        const platform::RegistryScope thread(&mine, Reach::Thread);
        EXPECT_EQ(&platform::CurrentRegistry(), &mine);
        EXPECT_EQ(elsewhere(), &inner);
        {
          // A null registry on the thread lifts the thread's own view: lookups fall through to the
          // process's inner, not back to mine.
          const platform::RegistryScope none(nullptr, Reach::Thread);
          EXPECT_EQ(&platform::CurrentRegistry(), &inner);
        }
        EXPECT_EQ(&platform::CurrentRegistry(), &mine);
      }
      EXPECT_EQ(&platform::CurrentRegistry(), &inner);
    }
    EXPECT_EQ(&platform::CurrentRegistry(), &outer);
    EXPECT_EQ(elsewhere(), &outer);
  }
  EXPECT_EQ(&platform::CurrentRegistry(), system);
}

// While the scope lives, discovery sees the added ports and none of the
// system's devices; after it the system's view is back.
TEST_F(AddedPortsView, AddedPortsOnlyKeepsTheSystemsDevicesOutWhileItLives) {
  DeviceRegistry* system = &platform::CurrentRegistry();
  platform::AddPort("/dev/pts/a", 0x1A4B, 0x0005, "sim-a");
  const std::string ferro = "SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_1a4b&Pid_0005";
  {
    platform::AddedPortsOnly only;
    EXPECT_NE(&platform::CurrentRegistry(), system);
    std::vector<std::string> names;
    ASSERT_TRUE(platform::CurrentRegistry().ListSubkeys(ferro, names));
    EXPECT_EQ(names, (std::vector<std::string>{"sim-a"}));
    // No port was added under this pair, so its key must be missing even on a machine that has
    // such a device.
    EXPECT_FALSE(platform::CurrentRegistry().KeyExists(platform::UsbDeviceKey(0x1d6b, 0x0002)));
  }
  EXPECT_EQ(&platform::CurrentRegistry(), system);
}

// The layout's port names both ways: only "COMn" of the system's own range
// reads back as a number.
TEST(RegistryLayout, PortNamesReadBackOnlyInTheSystemsRange) {
  EXPECT_EQ(platform::PortName(7), "COM7");
  EXPECT_EQ(platform::ParametersKey(platform::UsbDeviceKey(0x1A4B, 0x0005), "i"),
            "SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_1a4b&Pid_0005\\i\\Device Parameters");
  struct Case {
    const char* name;
    uint16_t number;
  };
  // 0 stands for "no number". Leading zeros are accepted, so COM007 and COM7 both give 7, while
  // lower case, a trailing space or a sign is refused. COM1000 gives 0 although the added-ports
  // view writes such names, because added numbers lie outside this range.
  for (const Case& c : {Case{"COM1", 1}, Case{"COM999", 999}, Case{"COM007", 7}, Case{"COM", 0},
                        Case{"COM1000", 0}, Case{"com3", 0}, Case{"COM3 ", 0}, Case{"COM-1", 0},
                        Case{"LPT1", 0}, Case{"", 0}}) {
    EXPECT_EQ(platform::PortNumber(c.name), c.number) << c.name;
  }
}

}  // namespace
