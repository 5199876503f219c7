#pragma once
// The USB-to-UART bridges attached to the system, with what a person or a
// script needs to tell them apart. Everything but the identifiers is what
// the device or the system reports, byte for byte: show it on a terminal
// only through TerminalText (platform/terminal_text.h).
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct UsbBridge {
  uint16_t vid = 0;
  uint16_t pid = 0;
  std::string serial;       // the USB serial number; empty when the device has none
  std::string devicePath;   // the node of its serial port; empty when it has none
  std::string byIdLink;     // its /dev/serial/by-id/ link; empty where none is known
  std::string busPath;      // where it sits on the USB, e.g. 1-2.4; empty where not known
  uint16_t portNumber = 0;  // the port number discovery opens it under; 0: none
};

// The bridges with these identifiers: with systemDevices the system's USB
// devices in the system's order, then the added ports of port_names (a
// simulated unit, whose serial number is its instance name). Read anew on
// every call.
std::vector<UsbBridge> ListUsbBridges(uint16_t vid, uint16_t pid, bool systemDevices);

// Whether a and b are the same bridge in the same place: every field but the
// by-id link, which udev may make a moment after the node.
bool SameBridge(const UsbBridge& a, const UsbBridge& b);

// Whether this system tells the USB bus path of a bridge (busPath above).
bool UsbBusPathsKnown();

// The system's part of the above; one implementation per platform.
std::vector<UsbBridge> SystemUsbBridges(uint16_t vid, uint16_t pid);

}  // namespace platform
