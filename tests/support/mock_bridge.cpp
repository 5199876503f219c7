#include "tests/support/mock_bridge.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kqtest {
namespace {

// The bridge's devices in sysfs below the test bed's root, parent first.
struct Paths {
  std::string usb, interface, port, tty;
};

Paths PathsOf(const Bridge& b) {
  Paths p;
  p.usb = std::string("/devices/pci0000:00/0000:00:14.0/usb1/") + b.usbPath;
  p.interface = p.usb + "/" + b.usbPath + ":1.0";
  if (b.tty >= 0) {
    const std::string name = "ttyUSB" + std::to_string(b.tty);
    p.port = p.interface + "/" + name;
    p.tty = p.port + "/tty/" + name;
  }
  return p;
}

std::string TtyName(int tty) { return "ttyUSB" + std::to_string(tty); }

// The record of one bridge, parent first and each device whole (the serial
// number byte for byte), so that the events umockdev sends as it adds them
// come in the kernel's order: the tty's last, once all it hangs from is
// there. ownNode: the tty's node is a pseudo-terminal of the bed's own.
std::string Describe(const Bridge& b, bool ownNode) {
  const Paths p = PathsOf(b);
  char ids[96];
  std::snprintf(ids, sizeof ids, "A: idVendor=%04x\nA: idProduct=%04x\n", b.vid, b.pid);
  std::string text = "P: " + p.usb + "\nE: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\nE: DRIVER=usb\n" + ids +
                     "A: busnum=1\n";
  if (b.serial != nullptr) {
    text += "H: serial=";
    for (const char* c = b.serial; *c != '\0'; ++c) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(*c));
      text += hex;
    }
    text += "\n";
  }
  text += "\nP: " + p.interface + "\nE: DEVTYPE=usb_interface\nE: SUBSYSTEM=usb\n" +
          (b.tty >= 0 ? "E: DRIVER=cp210x\n" : "") + "A: bInterfaceNumber=00\n\n";
  if (b.tty >= 0) {
    const std::string name = TtyName(b.tty);
    text += "P: " + p.port + "\nE: SUBSYSTEM=usb-serial\nE: DRIVER=cp210x\n\n";
    text += "P: " + p.tty + (ownNode ? "\nN: " + name : "") + "\nE: DEVNAME=/dev/" + name +
            "\nE: SUBSYSTEM=tty\nA: dev=188:" + std::to_string(b.tty) + "\n\n";
  }
  return text;
}

// The devices that exist, parent first, as umockdev names them.
std::vector<std::string> SysPaths(const Bridge& b) {
  const Paths p = PathsOf(b);
  std::vector<std::string> paths = {"/sys" + p.usb, "/sys" + p.interface};
  if (b.tty >= 0) paths.insert(paths.end(), {"/sys" + p.port, "/sys" + p.tty});
  return paths;
}

std::string ByIdLink(const std::string& root, const Bridge& b) {
  return root + "/dev/serial/by-id/" + b.byId;
}

}  // namespace

bool UnderWrapper() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "umockdev-preload") != nullptr;
}

BridgeBed::~BridgeBed() {
  if (testbed_ != nullptr) g_object_unref(testbed_);
}

bool BridgeBed::Start(const std::vector<Bridge>& bridges, std::string& error) {
  if (!UnderWrapper()) {
    error = "run this program under umockdev-wrapper";
    return false;
  }
  if (testbed_ == nullptr) testbed_ = umockdev_testbed_new();
  for (const Bridge& b : bridges) {
    if (!Add(b, error)) return false;
  }
  return true;
}

bool BridgeBed::Add(const Bridge& b, std::string& error) { return AddRecord(b, "", error); }

bool BridgeBed::Add(const Bridge& b, const std::string& terminal, std::string& error) {
  return AddRecord(b, terminal, error);
}

bool BridgeBed::AddRecord(const Bridge& b, const std::string& terminal, std::string& error) {
  if (testbed_ == nullptr) {
    error = "the test bed is not started";
    return false;
  }
  const bool ownNode = b.tty >= 0 && terminal.empty();
  if (ownNode && removedTtys_.count(b.tty) != 0) {
    // umockdev keeps the node's name after a removal and aborts on a second one.
    error = "/dev/" + TtyName(b.tty) + " was removed from this test bed: add the bridge with another tty";
    return false;
  }
  // The node is there before the tty's event, as the kernel makes it.
  if (b.tty >= 0 && !ownNode) {
    ::mkdir((RootDir() + "/dev").c_str(), 0755);  // the bed's first node
    if (!ServeFrom(b.tty, terminal, error)) return false;
  }
  GError* failure = nullptr;
  if (!umockdev_testbed_add_from_string(testbed_, Describe(b, ownNode).c_str(), &failure)) {
    error = std::string(failure ? failure->message : "cannot add") + "\n" + Describe(b, ownNode);
    if (failure) g_error_free(failure);
    return false;
  }
  if (b.byId != nullptr && b.tty >= 0) {
    // As udev makes it: a relative link beside the node's other names.
    const std::string link = ByIdLink(RootDir(), b);
    const std::string folder = link.substr(0, link.rfind('/'));
    for (const std::string& dir : {folder.substr(0, folder.rfind('/')), folder}) ::mkdir(dir.c_str(), 0755);
    if (::symlink(("../../" + TtyName(b.tty)).c_str(), link.c_str()) != 0) {
      error = "cannot make the link " + link + ": " + std::strerror(errno);
      return false;
    }
  }
  if (!ownNode && b.tty >= 0) servedTtys_.insert(b.tty);
  return true;
}

bool BridgeBed::Remove(const Bridge& b, std::string& error) {
  const std::vector<std::string> paths = SysPaths(b);
  struct stat st {};
  if (testbed_ == nullptr || ::stat((RootDir() + paths.front()).c_str(), &st) != 0) {
    error = std::string("no bridge at ") + b.usbPath + " to remove";
    return false;
  }
  if (b.byId != nullptr && b.tty >= 0) ::unlink(ByIdLink(RootDir(), b).c_str());
  // As the kernel does, children first. Each device goes on its own: umockdev
  // takes a device's own links away, not its children's.
  for (auto path = paths.rbegin(); path != paths.rend(); ++path) {
    umockdev_testbed_uevent(testbed_, path->c_str(), "remove");
    umockdev_testbed_remove_device(testbed_, path->c_str());
  }
  if (b.tty >= 0 && servedTtys_.erase(b.tty) != 0) {
    ::unlink((RootDir() + "/dev/" + TtyName(b.tty)).c_str());  // free for the next bridge
  } else if (b.tty >= 0) {
    removedTtys_.insert(b.tty);
  }
  return true;
}

bool BridgeBed::ServeFrom(int tty, const std::string& terminal, std::string& error) {
  const std::string node = RootDir() + "/dev/" + TtyName(tty);
  const std::string next = node + ".next";
  if (::symlink(terminal.c_str(), next.c_str()) != 0 || ::rename(next.c_str(), node.c_str()) != 0) {
    error = "cannot point " + node + " at " + terminal + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

int BridgeBed::UnitSide(int tty) const {
  if (testbed_ == nullptr) return -1;
  return umockdev_testbed_get_dev_fd(testbed_, ("/dev/" + TtyName(tty)).c_str());
}

// The test bed's root folder (umockdev hands over a copy to be freed).
std::string BridgeBed::RootDir() const {
  gchar* root = umockdev_testbed_get_root_dir(testbed_);
  const std::string copy = root != nullptr ? root : "";
  g_free(root);
  return copy;
}

}  // namespace kqtest
