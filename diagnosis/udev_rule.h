#pragma once
// The udev rule that gives this user access to the units' bridges: its file
// name (set once, by the build's KQ_UDEV_RULE_NAME), where it lives, and
// whether it is installed and covers a device.
#include <string>
#include <vector>

namespace diagnosis {

// Its file name in the folders udev reads rules from.
extern const char kUdevRuleName[];
// Where it lives in a checkout of the sources.
extern const char kUdevRuleSourcePath[];
// The group whose members it lets in, besides the user at the local desktop.
inline constexpr char kUdevRuleGroup[] = "plugdev";

// The folders udev reads rules from.
const std::vector<std::string>& UdevRuleFolders();

// Whether the rule is in one of these folders.
bool UdevRuleInstalled(const std::vector<std::string>& folders);

// Whether the device (a node or a link to one) is the serial port of a
// bridge with a unit's identifiers, the only devices the rule covers.
bool UdevRuleCovers(const std::string& device);

}  // namespace diagnosis
