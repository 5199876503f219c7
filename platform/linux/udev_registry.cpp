// The USB devices of the system as the registry view shows them: one instance
// per USB device, named by its serial number (else its bus path, e.g. 1-2.4),
// with PortName COM<n+1> for its tty /dev/ttyUSB<n>.
#include <libudev.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "platform/port_names.h"
#include "platform/registry_views.h"

namespace platform {
namespace {

using Udev = std::unique_ptr<udev, decltype(&udev_unref)>;
using Enumerate = std::unique_ptr<udev_enumerate, decltype(&udev_enumerate_unref)>;
using Device = std::unique_ptr<udev_device, decltype(&udev_device_unref)>;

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
  Enumerate list(udev_enumerate_new(context), &udev_enumerate_unref);
  if (!list) return;
  udev_enumerate_add_match_subsystem(list.get(), subsystem);
  udev_enumerate_scan_devices(list.get());
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(list.get())) {
    Device device(udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)),
                  &udev_device_unref);
    if (device) visit(device.get());
  }
}

// USB device syspath -> port number of its tty; 0 when its tty is no ttyUSB
// node (another driver took it), which gives no port number.
std::map<std::string, uint16_t> PortsOfUsbDevices(udev* context) {
  std::map<std::string, uint16_t> ports;
  ForEachDevice(context, "tty", [&](udev_device* tty) {
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device");
    if (usb == nullptr) return;
    const long index = TtyUsbIndex(udev_device_get_sysname(tty));
    const uint16_t port =
        (index >= 0 && index + 1 < kFirstAddedPort) ? static_cast<uint16_t>(index + 1) : 0;
    auto [at, added] = ports.emplace(udev_device_get_syspath(usb), port);
    // A device with several ports shows its lowest.
    if (!added && port != 0 && (at->second == 0 || port < at->second)) at->second = port;
  });
  return ports;
}

}  // namespace

void AddUdevDevices(MemoryRegistry& tree) {
  Udev context(udev_new(), &udev_unref);
  if (!context) return;
  const std::map<std::string, uint16_t> ports = PortsOfUsbDevices(context.get());
  ForEachDevice(context.get(), "usb", [&](udev_device* usb) {
    const char* type = udev_device_get_devtype(usb);
    if (type == nullptr || std::strcmp(type, "usb_device") != 0) return;
    uint16_t vid = 0;
    uint16_t pid = 0;
    if (!ReadId(usb, "idVendor", vid) || !ReadId(usb, "idProduct", pid)) return;
    const char* serial = udev_device_get_sysattr_value(usb, "serial");
    const std::string instance =
        (serial != nullptr && *serial != '\0' && std::strchr(serial, '\\') == nullptr)
            ? serial
            : udev_device_get_sysname(usb);
    std::optional<std::string> portName;
    const auto found = ports.find(udev_device_get_syspath(usb));
    if (found != ports.end() && found->second != 0) portName = "COM" + std::to_string(found->second);
    AddInstance(tree, vid, pid, instance, portName);
  });
}

}  // namespace platform

namespace platform {

DeviceRegistry& SystemRegistry() {
  static const std::unique_ptr<DeviceRegistry> view = MakeSnapshotRegistry(&AddUdevDevices);
  return *view;
}

}  // namespace platform
