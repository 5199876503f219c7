/*
 * Turns listings of bridges into changes: WatchedBridges reads what is attached, and
 * UpdateKnownBridges compares that with the caller's known list, edited in place.
 */
#include "platform/bridge_watch.h"

#include <algorithm>

namespace platform {
namespace {

bool Holds(const std::vector<UsbBridge>& list, const UsbBridge& bridge) {
  return std::any_of(list.begin(), list.end(), [&](const UsbBridge& b) { return SameBridge(b, bridge); });
}

}  // namespace

std::vector<UsbBridge> WatchedBridges(const std::vector<BridgeIds>& ids, bool systemDevices) {
  std::vector<UsbBridge> bridges;
  for (const BridgeIds& id : ids) {
    for (UsbBridge& bridge : ListUsbBridges(id.vid, id.pid, systemDevices)) {
      if (!bridge.devicePath.empty() && bridge.portNumber != 0) bridges.push_back(std::move(bridge));
    }
  }
  return bridges;
}

void UpdateKnownBridges(std::vector<UsbBridge>& known, const std::vector<UsbBridge>& now,
                        std::vector<BridgeChange>& changes) {
  // Removals come first, so a swapped unit is reported gone before its successor appears.
  ForgetBridges(known, [&](const UsbBridge& b) { return !Holds(now, b); }, changes);
  for (const UsbBridge& bridge : now) {
    // known grows in this loop, so a bridge listed twice is reported once.
    if (Holds(known, bridge)) continue;
    known.push_back(bridge);
    changes.push_back({true, bridge});
  }
}

}  // namespace platform
