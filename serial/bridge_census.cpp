/*
 * Walks the device kinds under the USB key of the current registry view and sorts their instances
 * into counters, by whether the kind belongs to a looked-for variant and whether the instance has
 * a port name. Kinds are matched as lower-cased key names, not as parsed identifiers.
 */
#include "serial/bridge_census.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "platform/device_registry.h"
#include "platform/registry_layout.h"
#include "product/unit_variants.h"

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The kind's key name as the view lists it, compared without case.
std::string KindName(uint16_t vid, uint16_t pid) {
  // Without a backslash, npos + 1 wraps to 0 and the whole key is kept.
  const std::string key = platform::UsbDeviceKey(vid, pid);
  return Lower(key.substr(key.rfind('\\') + 1));
}

bool LookedFor(const std::string& kind, const std::vector<int32_t>& unitTypes) {
  return std::any_of(unitTypes.begin(), unitTypes.end(), [&](int32_t type) {
    // A type with no row in the variant table, such as UnitBridge, matches no kind.
    const UnitVariant* variant = FindUnitVariant(type);
    return variant != nullptr && kind == KindName(UNIT_VID, variant->productId);
  });
}

}  // namespace

BridgeCensus CountBridges(const std::vector<int32_t>& unitTypes) {
  BridgeCensus census;
  platform::DeviceRegistry& registry = platform::CurrentRegistry();
  std::vector<std::string> kinds;
  // A failed listing returns zero counts, just as if no bridge were attached.
  if (!registry.ListSubkeys(platform::kUsbDevicesKey, kinds)) return census;
  for (const std::string& kind : kinds) {
    const bool unit = LookedFor(Lower(kind), unitTypes);
    platform::ForEachInstance(registry, std::string(platform::kUsbDevicesKey) + '\\' + kind,
                              [&](const std::string&, const std::optional<std::string>& portName) {
                                if (unit) {
                                  ++(portName ? census.unitBridges : census.unitBridgesWithoutPort);
                                } else if (portName) {
                                  // An instance of another kind without a port is not counted at
                                  // all.
                                  ++census.otherBridges;
                                }
                              });
  }
  return census;
}
