#include "cli/permission_hint.h"

namespace kqcli {

std::string PermissionHint(const std::string& device) {
  return "kq-flash-cli: no permission to open " + device + "; install the udev rule " +
         kUdevRulePath + " as the README describes, then plug the unit in again\n";
}

}  // namespace kqcli
