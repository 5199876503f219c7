#pragma once
// When a port cannot be opened because this user lacks the right to, the
// operator needs to know which device it was and how to fix it for good.
// Where the udev rule is installed, the rule already grants access to the
// user at the local desktop and to the group plugdev: the fix is to be one
// of them. Where it is not (a build tree), the fix is to install it.
#include <string>
#include <vector>

namespace kqcli {

// Where the rule lives in a checkout of the sources.
constexpr const char* kUdevRulePath = "packaging/60-kq-flash.rules";
// Its file name in the folders udev reads rules from.
constexpr const char* kUdevRuleName = "60-kq-flash.rules";

// The folders udev reads rules from.
const std::vector<std::string>& UdevRuleFolders();

// Whether the rule is in one of these folders.
bool UdevRuleInstalled(const std::vector<std::string>& folders);

// The hint for standard error, one line ending in a line feed.
std::string PermissionHint(const std::string& device, bool ruleInstalled);

}  // namespace kqcli
