/*
 * Builds a USB device tree from Bridge records and ties its tty nodes to terminals. NewTestbed
 * passes the bridges to Add one by one; Add hands the text from Describe to umockdev, then sets
 * the serial number and the by-id link, which that text does not carry. ServeFrom is for a bed
 * that already holds the tty. Failures come back as false or null with the reason in error.
 */
#include "tests/serial/mock_bridge.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace mockbridge {
namespace {

// Must name the same device as the path in Describe, which leaves out /sys because umockdev
// records do.
std::string UsbSysPath(const Bridge& b) {
  return std::string("/sys/devices/pci0000:00/0000:00:14.0/usb1/") + b.usbPath;
}

std::string TtyName(int tty) { return "ttyUSB" + std::to_string(tty); }

// The test bed's root folder (umockdev hands over a copy to be freed).
std::string RootDir(UMockdevTestbed* testbed) {
  gchar* root = umockdev_testbed_get_root_dir(testbed);
  const std::string copy = root != nullptr ? root : "";
  g_free(root);
  return copy;
}

}  // namespace

std::string Describe(const Bridge& b) {
  const std::string usb = std::string("/devices/pci0000:00/0000:00:14.0/usb1/") + b.usbPath;
  const std::string interface = usb + "/" + b.usbPath + ":1.0";
  char ids[96];
  std::snprintf(ids, sizeof ids, "A: idVendor=%04x\nA: idProduct=%04x\n", b.vid, b.pid);
  std::string text;
  // With tty -1 both tty records and the interface's driver line are left out, so the device shows
  // up with no driver bound. Bridge 1-2 with tty 3 gets its tty below
  // 1-2/1-2:1.0/ttyUSB3/tty/ttyUSB3.
  if (b.tty >= 0) {
    const std::string name = TtyName(b.tty);
    text += "P: " + interface + "/" + name + "/tty/" + name + "\nN: " + name +
            "\nE: DEVNAME=/dev/" + name + "\nE: SUBSYSTEM=tty\nA: dev=188:" +
            std::to_string(b.tty) + "\n\n";
    text += "P: " + interface + "/" + name + "\nE: SUBSYSTEM=usb-serial\nE: DRIVER=cp210x\n\n";
  }
  text += "P: " + interface + "\nE: DEVTYPE=usb_interface\nE: SUBSYSTEM=usb\n" +
          (b.tty >= 0 ? "E: DRIVER=cp210x\n" : "") + "A: bInterfaceNumber=00\n\n";
  text += "P: " + usb + "\nE: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\nE: DRIVER=usb\n" + ids +
          "A: busnum=1\n\n";
  return text;
}

bool Add(UMockdevTestbed* testbed, const Bridge& b, std::string& error) {
  GError* failure = nullptr;
  if (!umockdev_testbed_add_from_string(testbed, Describe(b).c_str(), &failure)) {
    error = std::string(failure ? failure->message : "cannot add") + "\n" + Describe(b);
    if (failure) g_error_free(failure);
    return false;
  }
  if (b.serial != nullptr) {
    // Set as raw bytes, since a line feed or a backslash would not survive in the line-based
    // record. The device must already be in the bed.
    std::vector<guint8> bytes(b.serial, b.serial + std::strlen(b.serial));
    umockdev_testbed_set_attribute_binary(testbed, UsbSysPath(b).c_str(), "serial", bytes.data(),
                                          static_cast<gssize>(bytes.size()));
  }
  if (b.byId != nullptr && b.tty >= 0) {
    // As udev makes it: a relative link beside the node's other names.
    const std::string folder = RootDir(testbed) + "/dev/serial/by-id";
    // Parent first, as mkdir makes one level. The results are ignored because an earlier bridge
    // may have made the folders; a real failure shows at the link.
    for (const std::string& dir : {folder.substr(0, folder.rfind('/')), folder}) ::mkdir(dir.c_str(), 0755);
    const std::string link = folder + "/" + b.byId;
    if (::symlink(("../../" + TtyName(b.tty)).c_str(), link.c_str()) != 0) {
      error = "cannot make the link " + link + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

bool ServeFrom(UMockdevTestbed* testbed, int tty, const std::string& terminal, std::string& error) {
  const std::string node = RootDir(testbed) + "/dev/" + TtyName(tty);
  const std::string next = node + ".next";
  // symlink cannot replace an existing name, so the link is made beside the node and renamed over
  // it in one step.
  if (::symlink(terminal.c_str(), next.c_str()) != 0 || ::rename(next.c_str(), node.c_str()) != 0) {
    error = "cannot point " + node + " at " + terminal + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

UMockdevTestbed* NewTestbed(const std::vector<Bridge>& bridges, std::string& error) {
  if (!UnderWrapper()) {
    error = "run this program under umockdev-wrapper";
    return nullptr;
  }
  UMockdevTestbed* testbed = umockdev_testbed_new();
  for (const Bridge& b : bridges) {
    if (Add(testbed, b, error)) continue;
    // One failed bridge gives up the whole bed, so a caller never gets a partly filled one.
    g_object_unref(testbed);
    return nullptr;
  }
  return testbed;
}

bool UnderWrapper() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "umockdev-preload") != nullptr;
}

}  // namespace mockbridge
