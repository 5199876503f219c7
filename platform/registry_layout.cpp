/*
 * Forms the key paths of USB devices and turns port numbers into PortName texts and back.
 * ForEachInstance reads the instances below a device key and AddInstance enters them into a
 * MemoryRegistry; both form the parameters path with ParametersKey, so that what one writes the
 * other finds.
 */
#include "platform/registry_layout.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "platform/port_names.h"

namespace platform {

const char kUsbDevicesKey[] = "SYSTEM\\CurrentControlSet\\Enum\\USB";
const char kPortNameValue[] = "PortName";

std::string UsbDeviceKey(uint16_t vid, uint16_t pid) {
  char kind[32];
  std::snprintf(kind, sizeof kind, "\\Vid_%04x&Pid_%04x", vid, pid);
  return kUsbDevicesKey + std::string(kind);
}

std::string ParametersKey(const std::string& deviceKey, const std::string& instance) {
  return deviceKey + '\\' + instance + "\\Device Parameters";
}

namespace {
constexpr char kPortPrefix[] = "COM";
constexpr size_t kPrefixLength = sizeof kPortPrefix - 1;
}  // namespace

std::string PortName(uint16_t number) { return kPortPrefix + std::to_string(number); }

// "COM7" and "COM007" both give 7, while "COM", "com7" and "COM1000" give 0. A number from
// kFirstAddedPort on is therefore not read back from its own PortName.
uint16_t PortNumber(const std::string& name) {
  // At most three digits: the system's ports end below kFirstAddedPort.
  if (name.size() <= kPrefixLength || name.size() > kPrefixLength + 3 ||
      name.compare(0, kPrefixLength, kPortPrefix) != 0) {
    return 0;
  }
  unsigned number = 0;
  for (size_t i = kPrefixLength; i < name.size(); ++i) {
    // isdigit takes no negative value, which a plain char may hold, hence the cast.
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
    number = number * 10 + static_cast<unsigned>(name[i] - '0');
  }
  return number < kFirstAddedPort ? static_cast<uint16_t>(number) : 0;
}

bool ForEachInstance(DeviceRegistry& registry, const std::string& deviceKey, const InstanceVisit& visit) {
  std::vector<std::string> instances;
  if (!registry.ListSubkeys(deviceKey, instances)) return false;
  for (const std::string& instance : instances) {
    std::string portName;
    // A failed read still reports the instance, so the visitor also learns of devices without a
    // port.
    if (registry.ReadText(ParametersKey(deviceKey, instance), kPortNameValue, portName) ==
        DeviceRegistry::ValueResult::Ok) {
      visit(instance, portName);
    } else {
      visit(instance, std::nullopt);
    }
  }
  return true;
}

void AddInstance(MemoryRegistry& tree, uint16_t vid, uint16_t pid, const std::string& instance,
                 const std::optional<std::string>& portName) {
  const std::string device = UsbDeviceKey(vid, pid);
  std::string name = instance;
  // With "A" and "A&2" taken, n reaches 3 and the name becomes "A&3".
  for (int n = 2; tree.KeyExists(device + '\\' + name); ++n) name = instance + '&' + std::to_string(n);
  const std::string parameters = ParametersKey(device, name);
  tree.AddKey(parameters);
  if (portName) tree.SetText(parameters, kPortNameValue, *portName);
}

void AddInstance(MemoryRegistry& tree, uint16_t vid, uint16_t pid, const std::string& instance,
                 uint16_t portNumber) {
  AddInstance(tree, vid, pid, instance,
              portNumber != 0 ? std::optional<std::string>(PortName(portNumber)) : std::nullopt);
}

}  // namespace platform
