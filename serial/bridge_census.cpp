#include "serial/bridge_census.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/device_registry.h"
#include "platform/registry_views.h"
#include "platform/unit_variants.h"

namespace {

// The key of every USB device: one subkey "Vid_vvvv&Pid_pppp" per kind.
const char kUsbKey[] = "SYSTEM\\CurrentControlSet\\Enum\\USB";

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The kind's key name as the view lists it, compared without case.
std::string KindName(uint16_t vid, uint16_t pid) {
  const std::string key = platform::UsbDeviceKey(vid, pid);
  return Lower(key.substr(key.rfind('\\') + 1));
}

bool LookedFor(const std::string& kind, const std::vector<int32_t>& unitTypes) {
  return std::any_of(unitTypes.begin(), unitTypes.end(), [&](int32_t type) {
    const UnitVariant* variant = FindUnitVariant(type);
    return variant != nullptr && kind == KindName(UNIT_VID, variant->productId);
  });
}

}  // namespace

BridgeCensus CountBridges(const std::vector<int32_t>& unitTypes) {
  BridgeCensus census;
  platform::DeviceRegistry& registry = platform::CurrentRegistry();
  std::vector<std::string> kinds;
  if (!registry.ListSubkeys(kUsbKey, kinds)) return census;
  for (const std::string& kind : kinds) {
    const bool unit = LookedFor(Lower(kind), unitTypes);
    const std::string device = std::string(kUsbKey) + '\\' + kind;
    std::vector<std::string> instances;
    if (!registry.ListSubkeys(device, instances)) continue;
    for (const std::string& instance : instances) {
      std::string port;
      const bool hasPort = registry.ReadText(device + '\\' + instance + "\\Device Parameters",
                                             "PortName", port) ==
                           platform::DeviceRegistry::ValueResult::Ok;
      if (unit) {
        ++(hasPort ? census.unitBridges : census.unitBridgesWithoutPort);
      } else if (hasPort) {
        ++census.otherBridges;
      }
    }
  }
  return census;
}
