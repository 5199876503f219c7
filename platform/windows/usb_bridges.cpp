// What the registry has of the bridges: the instance name (the serial number
// for a device that reports one, else a name the system made up) and the
// port. A by-id link and a USB bus path are not available here.
#include "platform/registry_layout.h"
#include "platform/usb_bridges.h"
#include "platform/windows/windows_registry.h"

namespace platform {

bool UsbBusPathsKnown() { return false; }

std::vector<UsbBridge> SystemUsbBridges(uint16_t vid, uint16_t pid) {
  std::vector<UsbBridge> bridges;
  const std::unique_ptr<DeviceRegistry> registry = MakeWindowsRegistry(HKEY_LOCAL_MACHINE);
  ForEachInstance(*registry, UsbDeviceKey(vid, pid),
                  [&](const std::string& instance, const std::optional<std::string>& portName) {
                    UsbBridge bridge;
                    bridge.vid = vid;
                    bridge.pid = pid;
                    bridge.serial = instance;
                    bridge.portNumber = portName ? PortNumber(*portName) : 0;
                    if (bridge.portNumber != 0) bridge.devicePath = *portName;
                    bridges.push_back(bridge);
                  });
  return bridges;
}

}  // namespace platform
