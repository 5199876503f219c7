#pragma once
// USB serial bridges as umockdev records them, for tests that run under
// umockdev-wrapper: the USB device, its interface, the usb-serial port and
// its tty, children first as a recording lists them.
#include <cstdint>
#include <cstdio>
#include <string>

namespace mockbridge {

struct Bridge {
  const char* usbPath;  // bus path of the USB device, e.g. 1-2
  uint16_t vid, pid;
  const char* serial;   // nullptr: the device has none
  int tty;              // n of /dev/ttyUSBn, -1: no tty (no driver bound)
};

// The bridge as the kernel shows a CP210x.
inline std::string Describe(const Bridge& b) {
  const std::string usb = std::string("/devices/pci0000:00/0000:00:14.0/usb1/") + b.usbPath;
  const std::string interface = usb + "/" + b.usbPath + ":1.0";
  char ids[96];
  std::snprintf(ids, sizeof ids, "A: idVendor=%04x\nA: idProduct=%04x\n", b.vid, b.pid);
  std::string text;
  if (b.tty >= 0) {
    const std::string name = "ttyUSB" + std::to_string(b.tty);
    text += "P: " + interface + "/" + name + "/tty/" + name + "\nN: " + name +
            "\nE: DEVNAME=/dev/" + name + "\nE: SUBSYSTEM=tty\nA: dev=188:" +
            std::to_string(b.tty) + "\n\n";
    text += "P: " + interface + "/" + name + "\nE: SUBSYSTEM=usb-serial\nE: DRIVER=cp210x\n\n";
  }
  text += "P: " + interface + "\nE: DEVTYPE=usb_interface\nE: SUBSYSTEM=usb\n" +
          (b.tty >= 0 ? "E: DRIVER=cp210x\n" : "") + "A: bInterfaceNumber=00\n\n";
  text += "P: " + usb + "\nE: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\nE: DRIVER=usb\n" + ids +
          "A: busnum=1\n" + (b.serial ? std::string("A: serial=") + b.serial + "\n" : "") +
          "\n";
  return text;
}

}  // namespace mockbridge
