// What the registry has of the bridges: the instance name (the serial number
// for a device that reports one, else a name the system made up) and the
// port. A by-id link and a USB bus path are not available here.
#include <cctype>

#include "platform/port_names.h"
#include "platform/registry_views.h"
#include "platform/usb_bridges.h"
#include "platform/windows/windows_registry.h"

namespace platform {
namespace {

// n of "COMn"; 0 for any other text or a number outside the ports' range.
uint16_t ComNumber(const std::string& name) {
  if (name.size() < 4 || name.size() > 6 || name.compare(0, 3, "COM") != 0) return 0;
  unsigned number = 0;
  for (size_t i = 3; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
    number = number * 10 + static_cast<unsigned>(name[i] - '0');
  }
  return number < kFirstAddedPort ? static_cast<uint16_t>(number) : 0;
}

}  // namespace

std::vector<UsbBridge> SystemUsbBridges(uint16_t vid, uint16_t pid) {
  std::vector<UsbBridge> bridges;
  const std::unique_ptr<DeviceRegistry> registry = MakeWindowsRegistry(HKEY_LOCAL_MACHINE);
  const std::string key = UsbDeviceKey(vid, pid);
  std::vector<std::string> names;
  if (!registry->ListSubkeys(key, names)) return bridges;
  for (const std::string& name : names) {
    UsbBridge bridge;
    bridge.vid = vid;
    bridge.pid = pid;
    bridge.serial = name;
    std::string portName;
    if (registry->ReadText(key + "\\" + name + "\\Device Parameters", "PortName", portName) ==
        DeviceRegistry::ValueResult::Ok) {
      bridge.portNumber = ComNumber(portName);
      if (bridge.portNumber != 0) bridge.devicePath = portName;
    }
    bridges.push_back(bridge);
  }
  return bridges;
}

}  // namespace platform
