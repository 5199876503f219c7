#pragma once
// USB-to-UART bridges in a umockdev test bed, as the kernel shows them: the
// USB device, its interface, the usb-serial port and its tty /dev/ttyUSBn,
// whose node is a pseudo-terminal. The program under test finds them through
// libudev with no hook of ours; it must run under umockdev-wrapper.
#include <umockdev.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mockbridge {

struct Bridge {
  const char* usbPath;  // bus path of the USB device, e.g. 1-2
  uint16_t vid, pid;
  const char* serial;   // nullptr: the device has none; any bytes but NUL
  int tty;              // n of /dev/ttyUSBn, -1: no tty (no driver bound)
  const char* byId = nullptr;  // name of its /dev/serial/by-id/ link; nullptr: none
};

// The record of one bridge, children first as a recording lists them (the
// serial number is set apart, byte for byte, by Add).
std::string Describe(const Bridge& bridge);

// Adds the bridge to the test bed; false with a reason.
bool Add(UMockdevTestbed* testbed, const Bridge& bridge, std::string& error);

// The mocked /dev/ttyUSBn leads to this terminal instead of the test bed's
// own (e.g. one that kq-unit-sim serves); false with a reason. Its ioctls
// still go to umockdev's emulation, which cannot count queued bytes: enough
// for finding, checking and verifying a unit, not for programming one.
bool ServeFrom(UMockdevTestbed* testbed, int tty, const std::string& terminal, std::string& error);

// A new test bed holding the bridges; null with a reason (also when this
// process does not run under umockdev-wrapper). Release it with g_object_unref.
UMockdevTestbed* NewTestbed(const std::vector<Bridge>& bridges, std::string& error);

// True when this process runs under umockdev-wrapper.
bool UnderWrapper();

}  // namespace mockbridge
