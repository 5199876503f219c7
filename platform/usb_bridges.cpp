/*
 * Joins the system's bridges and the added ports into one list, and compares two entries field by
 * field.
 */
#include "platform/usb_bridges.h"

#include "platform/port_names.h"

namespace platform {

std::vector<UsbBridge> ListUsbBridges(uint16_t vid, uint16_t pid, bool systemDevices) {
  std::vector<UsbBridge> bridges;
  if (systemDevices) bridges = SystemUsbBridges(vid, pid);
  for (const AddedPort& port : AddedPorts()) {
    // AddedPorts takes no identifiers, so its ports are filtered here.
    if (port.vid != vid || port.pid != pid) continue;
    // byIdLink and busPath keep their empty defaults for an added port.
    UsbBridge bridge;
    bridge.vid = vid;
    bridge.pid = pid;
    bridge.serial = port.instance;
    bridge.devicePath = port.path;
    bridge.portNumber = port.number;
    bridges.push_back(bridge);
  }
  return bridges;
}

bool SameBridge(const UsbBridge& a, const UsbBridge& b) {
  return a.vid == b.vid && a.pid == b.pid && a.serial == b.serial && a.devicePath == b.devicePath &&
         a.busPath == b.busPath && a.portNumber == b.portNumber;
}

}  // namespace platform
