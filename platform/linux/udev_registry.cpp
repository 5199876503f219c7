// The USB devices of the system from libudev: the registry view (one
// instance per USB device, named by its serial number, else its bus path,
// e.g. 1-2.4, with PortName COM<n+1> for its tty /dev/ttyUSB<n>) and the
// bridge list.
#include <dirent.h>
#include <libudev.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "platform/linux/udev_handles.h"
#include "platform/port_names.h"
#include "platform/registry_layout.h"
#include "platform/registry_views.h"
#include "platform/usb_bridges.h"

namespace platform {
namespace {

struct FolderCloser {
  void operator()(DIR* folder) const { closedir(folder); }
};

constexpr char kByIdFolder[] = "/dev/serial/by-id";

// n of "ttyUSB<n>"; -1 for any other name.
long TtyUsbIndex(const char* sysname) {
  static constexpr char kPrefix[] = "ttyUSB";
  if (sysname == nullptr || std::strncmp(sysname, kPrefix, sizeof kPrefix - 1) != 0) return -1;
  const char* digits = sysname + sizeof kPrefix - 1;
  if (*digits == '\0') return -1;
  char* end = nullptr;
  const long n = std::strtol(digits, &end, 10);
  return (*end == '\0' && n >= 0) ? n : -1;
}

bool ReadId(udev_device* device, const char* attribute, uint16_t& id) {
  const char* text = udev_device_get_sysattr_value(device, attribute);
  if (text == nullptr) return false;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 16);
  if (end == text || value > 0xFFFF) return false;
  id = static_cast<uint16_t>(value);
  return true;
}

// Walks the syspaths that an enumeration of one subsystem lists.
template <typename Visit>
void ForEachDevice(udev* context, const char* subsystem, Visit visit) {
  UdevEnumerate list(udev_enumerate_new(context), &udev_enumerate_unref);
  if (!list) return;
  udev_enumerate_add_match_subsystem(list.get(), subsystem);
  udev_enumerate_scan_devices(list.get());
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(list.get())) {
    UdevDevice device(udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)),
                  &udev_device_unref);
    if (device) visit(device.get());
  }
}

struct Tty {
  uint16_t port = 0;  // 0 when the node is no ttyUSB node (another driver took it)
  std::string node;
};

// A device with several ports shows its lowest ttyUSB.
bool Better(const Tty& candidate, const Tty& held) {
  return candidate.port != 0 && (held.port == 0 || candidate.port < held.port);
}

// USB device syspath -> its tty.
std::map<std::string, Tty> TtysOfUsbDevices(udev* context) {
  std::map<std::string, Tty> ttys;
  ForEachDevice(context, "tty", [&](udev_device* tty) {
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device");
    if (usb == nullptr) return;
    const long index = TtyUsbIndex(udev_device_get_sysname(tty));
    Tty found;
    found.port = (index >= 0 && index + 1 < kFirstAddedPort) ? static_cast<uint16_t>(index + 1) : 0;
    const char* node = udev_device_get_devnode(tty);
    found.node = node != nullptr ? node : "";
    auto [at, added] = ttys.emplace(udev_device_get_syspath(usb), found);
    if (!added && Better(found, at->second)) at->second = found;
  });
  return ttys;
}

// Every USB device with its identifiers, serial number, bus path and tty.
std::vector<UsbBridge> UdevUsbDevices() {
  std::vector<UsbBridge> devices;
  Udev context(udev_new(), &udev_unref);
  if (!context) return devices;
  const std::map<std::string, Tty> ttys = TtysOfUsbDevices(context.get());
  ForEachDevice(context.get(), "usb", [&](udev_device* usb) {
    const char* type = udev_device_get_devtype(usb);
    if (type == nullptr || std::strcmp(type, "usb_device") != 0) return;
    UsbBridge device;
    if (!ReadId(usb, "idVendor", device.vid) || !ReadId(usb, "idProduct", device.pid)) return;
    const char* serial = udev_device_get_sysattr_value(usb, "serial");
    if (serial != nullptr) device.serial = serial;
    device.busPath = udev_device_get_sysname(usb);
    const auto tty = ttys.find(udev_device_get_syspath(usb));
    if (tty != ttys.end()) {
      device.devicePath = tty->second.node;
      device.portNumber = tty->second.port;
    }
    devices.push_back(device);
  });
  return devices;
}

std::string LastComponent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The by-id link of each device node: the links point straight at nodes in
// /dev, so the last component of a link's target names its node.
std::map<std::string, std::string> ByIdLinks() {
  std::map<std::string, std::string> links;
  std::unique_ptr<DIR, FolderCloser> folder(opendir(kByIdFolder));
  if (!folder) return links;
  while (const dirent* entry = readdir(folder.get())) {
    if (entry->d_name[0] == '.') continue;
    const std::string link = std::string(kByIdFolder) + "/" + entry->d_name;
    char target[4096];
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    links.emplace(LastComponent(target), link);  // the first in folder order
  }
  return links;
}

// The USB devices libudev knows, each with the port of its tty.
void AddUdevDevices(MemoryRegistry& tree) {
  for (const UsbBridge& device : UdevUsbDevices()) {
    const bool serialNames = !device.serial.empty() && device.serial.find('\\') == std::string::npos;
    AddInstance(tree, device.vid, device.pid, serialNames ? device.serial : device.busPath, device.portNumber);
  }
}

}  // namespace

bool UsbBusPathsKnown() { return true; }

std::vector<UsbBridge> SystemUsbBridges(uint16_t vid, uint16_t pid) {
  std::vector<UsbBridge> bridges;
  std::map<std::string, std::string> links;
  bool linksRead = false;
  for (UsbBridge& device : UdevUsbDevices()) {
    if (device.vid != vid || device.pid != pid) continue;
    if (!device.devicePath.empty()) {
      if (!linksRead) links = ByIdLinks();
      linksRead = true;
      const auto link = links.find(LastComponent(device.devicePath));
      if (link != links.end()) device.byIdLink = link->second;
    }
    bridges.push_back(std::move(device));
  }
  return bridges;
}

DeviceRegistry& SystemRegistry() {
  static const std::unique_ptr<DeviceRegistry> view = MakeSnapshotRegistry(&AddUdevDevices);
  return *view;
}

}  // namespace platform
