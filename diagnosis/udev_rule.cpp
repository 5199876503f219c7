/*
 * Answers two separate questions about the udev rule: whether its file lies in a given folder, and
 * whether a device is one it applies to. Neither reads the rule's contents; coverage is judged
 * from the USB bridges attached now.
 */
#include "diagnosis/udev_rule.h"

#include <filesystem>
#include <system_error>

#include "product/unit_variants.h"
#include "platform/usb_bridges.h"

namespace diagnosis {

const char kUdevRuleName[] = KQ_UDEV_RULE_NAME_VALUE;
const char kUdevRuleSourcePath[] = "packaging/" KQ_UDEV_RULE_NAME_VALUE;

const std::vector<std::string>& UdevRuleFolders() {
  static const std::vector<std::string> folders = {"/etc/udev/rules.d", "/run/udev/rules.d",
                                                   "/usr/local/lib/udev/rules.d", "/usr/lib/udev/rules.d",
                                                   "/lib/udev/rules.d"};
  return folders;
}

bool UdevRuleInstalled(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    std::error_code error;
    // With the error_code overload, a folder that cannot be examined counts as not holding the
    // rule instead of throwing.
    if (std::filesystem::exists(std::filesystem::path(folder) / kUdevRuleName, error)) return true;
  }
  return false;
}

bool UdevRuleCovers(const std::string& device) {
  for (const UnitVariant* variant : kUnitVariants) {
    // The system's devices only: a simulated unit's terminal is no bridge.
    for (const platform::UsbBridge& bridge : platform::SystemUsbBridges(UNIT_VID, variant->productId)) {
      if (bridge.devicePath.empty()) continue;
      if (device == bridge.devicePath || device == bridge.byIdLink) return true;
      // Any other name of the node: a link of the user's own, /dev/serial/by-path/.
      std::error_code error;
      // Compares the files the two paths resolve to, so links match; a path that cannot be
      // resolved gives false and the search goes on.
      if (std::filesystem::equivalent(bridge.devicePath, device, error)) return true;
    }
  }
  return false;
}

}  // namespace diagnosis
