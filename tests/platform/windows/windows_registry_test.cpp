// The device registry view on the registry itself: a scratch key of the
// test's own below HKEY_CURRENT_USER stands in for HKEY_LOCAL_MACHINE.
#include "tests/platform/windows/scratch_key.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/device_registry.h"
#include "platform/windows/windows_registry.h"

namespace {

using platform::DeviceRegistry;
using Result = DeviceRegistry::ValueResult;

// No leading backslash, since the path is taken relative to the root that the view is given. The
// letter case is mixed on purpose: a lookup below uses other case and must still find the key.
const std::string kDevice = "SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_1a4b&Pid_0005";

// The scratch key is declared before the view, so the view is destroyed first and never outlives
// the key it reads. A failed ASSERT in SetUp keeps the test body from running without a root.
class WindowsRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch.Ok());
    view = platform::MakeWindowsRegistry(scratch.Root());
  }
  wintest::ScratchKey scratch;
  std::unique_ptr<DeviceRegistry> view;
};

TEST_F(WindowsRegistryTest, KeysSubkeysAndTextValues) {
  // Four cases side by side: SER1 holds PortName as text, SER2 holds it as a number, SER3 has no
  // Device Parameters key, and SER4 is never made.
  const std::string params = kDevice + "\\SER1\\Device Parameters";
  ASSERT_TRUE(scratch.SetText(params, "PortName", "COM7"));
  ASSERT_TRUE(scratch.SetDword(kDevice + "\\SER2\\Device Parameters", "PortName", 7));
  ASSERT_TRUE(scratch.AddKey(kDevice + "\\SER3"));
  // a text stored without its terminating zero
  ASSERT_TRUE(scratch.SetRaw(params, "Bare", REG_SZ, "COM12", 5));
  // Here the 5 bytes take in the terminating zero (4 letters and the zero), whereas the 5 bytes of
  // "COM12" above are all letters. Both must read back without a stray or lost character.
  ASSERT_TRUE(scratch.SetRaw(params, "Expandable", REG_EXPAND_SZ, "COM3", 5));

  EXPECT_TRUE(view->KeyExists(kDevice));
  // Callers may pass a key with a closing backslash, and the view must treat it as the same key.
  EXPECT_TRUE(view->KeyExists(kDevice + "\\"));
  EXPECT_TRUE(view->KeyExists("system\\currentcontrolset\\enum\\usb\\VID_1A4B&PID_0005\\ser1\\"));
  EXPECT_FALSE(view->KeyExists(kDevice + "\\SER4"));

  // The old entry shows that ListSubkeys replaces the list instead of adding to it.
  std::vector<std::string> names{"stale"};
  ASSERT_TRUE(view->ListSubkeys(kDevice + "\\", names));
  EXPECT_EQ(names, (std::vector<std::string>{"SER1", "SER2", "SER3"}));
  // A missing key returns false and also empties the list, which still held the three names. An
  // existing key without subkeys, as SER3 below, gives the same empty list but returns true.
  EXPECT_FALSE(view->ListSubkeys(kDevice + "\\SER4", names));
  EXPECT_TRUE(names.empty());
  ASSERT_TRUE(view->ListSubkeys(kDevice + "\\SER3", names));
  EXPECT_TRUE(names.empty());

  std::string value = "stale";
  EXPECT_EQ(view->ReadText(params + "\\", "portname", value), Result::Ok);
  EXPECT_EQ(value, "COM7");
  EXPECT_EQ(view->ReadText(params, "Bare", value), Result::Ok);
  EXPECT_EQ(value, "COM12");
  EXPECT_EQ(view->ReadText(params, "Expandable", value), Result::Ok);
  EXPECT_EQ(value, "COM3");
  // A value that exists with another type is told apart from one that is absent, for which Missing
  // is expected whether the value or its whole key is lacking.
  EXPECT_EQ(view->ReadText(kDevice + "\\SER2\\Device Parameters", "PortName", value),
            Result::NotText);
  EXPECT_EQ(view->ReadText(kDevice + "\\SER3", "PortName", value), Result::Missing);
  EXPECT_EQ(view->ReadText(kDevice + "\\SER4\\Device Parameters", "PortName", value),
            Result::Missing);
  // The last successful read left "COM3" here, so the empty text shows that a failing read clears
  // the output.
  EXPECT_EQ(value, "");
}

TEST_F(WindowsRegistryTest, LayeredViewPutsTheFirstBeforeTheSecond) {
  ASSERT_TRUE(scratch.SetText(kDevice + "\\REAL\\Device Parameters", "PortName", "COM4"));
  auto added = std::make_unique<platform::MemoryRegistry>();
  added->SetText(kDevice + "\\added\\Device Parameters", "PortName", "COM1000");
  added->SetText("SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_10c4&Pid_ea60\\x\\Device Parameters",
                 "PortName", "COM1001");
  // Both layers are handed over to the layered view. After the move "added" is null, so everything
  // it should hold has to be entered before this line.
  std::unique_ptr<DeviceRegistry> both =
      platform::MakeLayeredRegistry(platform::MakeWindowsRegistry(scratch.Root()), std::move(added));

  std::vector<std::string> names;
  ASSERT_TRUE(both->ListSubkeys(kDevice, names));
  // The key exists in both layers, so the subkeys are joined: those of the first layer come first,
  // then those of the second.
  EXPECT_EQ(names, (std::vector<std::string>{"REAL", "added"}));
  // This key exists in the memory layer alone; its absence from the first layer must not end the
  // search.
  ASSERT_TRUE(both->ListSubkeys("SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_10c4&Pid_ea60", names));
  EXPECT_EQ(names, (std::vector<std::string>{"x"}));
  EXPECT_FALSE(both->ListSubkeys(kDevice + "\\none", names));

  std::string value;
  EXPECT_EQ(both->ReadText(kDevice + "\\REAL\\Device Parameters", "PortName", value), Result::Ok);
  EXPECT_EQ(value, "COM4");
  EXPECT_EQ(both->ReadText(kDevice + "\\added\\Device Parameters", "PortName", value), Result::Ok);
  EXPECT_EQ(value, "COM1000");
  EXPECT_TRUE(both->KeyExists(kDevice + "\\added"));
  EXPECT_FALSE(both->KeyExists(kDevice + "\\none"));
}

}  // namespace
