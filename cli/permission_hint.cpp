#include "cli/permission_hint.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/device_registry.h"
#include "platform/port_names.h"
#include "platform/registry_views.h"
#include "platform/unit_variants.h"

namespace kqcli {
namespace {

// "COM7" -> 7; 0 when the name is not of that form.
uint16_t PortNumberOf(const std::string& portName) {
  if (portName.rfind("COM", 0) != 0 || portName.size() == 3 || portName.size() > 8) return 0;
  uint32_t number = 0;
  for (size_t i = 3; i < portName.size(); ++i) {
    const char c = portName[i];
    if (c < '0' || c > '9') return 0;
    number = number * 10 + static_cast<uint32_t>(c - '0');
  }
  return number > 0xFFFF ? 0 : static_cast<uint16_t>(number);
}

bool PermissionDenied(const std::string& path) {
  if (path.empty()) return false;
  return ::access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES;
}

}  // namespace

std::string DeniedDevice(int32_t unitType) {
  const UnitVariant* variant = FindUnitVariant(unitType);
  if (variant == nullptr) return std::string();
  const std::string key = platform::UsbDeviceKey(UNIT_VID, variant->productId);
  platform::DeviceRegistry& registry = platform::CurrentRegistry();
  std::vector<std::string> instances;
  if (!registry.ListSubkeys(key, instances)) return std::string();
  for (const std::string& instance : instances) {
    std::string portName;
    const std::string parameters = key + "\\" + instance + "\\Device Parameters";
    if (registry.ReadText(parameters, "PortName", portName) != platform::DeviceRegistry::ValueResult::Ok) {
      continue;
    }
    const std::string path = platform::PortDevicePath(PortNumberOf(portName));
    if (PermissionDenied(path)) return path;
  }
  return std::string();
}

std::string PermissionHint(const std::string& device) {
  return "kq-flash-cli: no permission to open " + device + "; install the udev rule " +
         kUdevRulePath + " as the README describes, then plug the unit in again\n";
}

}  // namespace kqcli
