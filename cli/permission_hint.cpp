/*
 * Picks the advice for a port that this user may not open, by whether the udev rule's file is
 * found in one of the folders.
 */
#include "cli/permission_hint.h"

#include <filesystem>
#include <system_error>

namespace kqcli {

const std::vector<std::string>& UdevRuleFolders() {
  static const std::vector<std::string> folders = {"/etc/udev/rules.d", "/run/udev/rules.d",
                                                   "/usr/local/lib/udev/rules.d", "/usr/lib/udev/rules.d",
                                                   "/lib/udev/rules.d"};
  return folders;
}

bool UdevRuleInstalled(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    std::error_code error;
    // The overload with an error code does not throw for a folder that cannot be examined: it
    // counts as one without the rule, and the search goes on.
    if (std::filesystem::exists(std::filesystem::path(folder) / kUdevRuleName, error)) return true;
  }
  return false;
}

std::string PermissionHint(const std::string& device, bool ruleInstalled) {
  if (ruleInstalled) {
    // $USER stays literal, for the operator's shell to fill in.
    return "kq-flash-cli: no permission to open " + device +
           "; the udev rule gives it to the user at the local desktop and to the group plugdev: "
           "join the group (sudo adduser $USER plugdev) and log in again, or run this at the "
           "machine's own desktop session\n";
  }
  return "kq-flash-cli: no permission to open " + device + "; install the udev rule " + kUdevRulePath +
         " as the README describes, then plug the unit in again\n";
}

}  // namespace kqcli
