#pragma once
// When a port cannot be opened because this user lacks the right to, the
// operator needs to know which device it was and how to fix it for good.
#include <string>

namespace kqcli {

// Where the udev rule that grants access to the units' bridges lives.
constexpr const char* kUdevRulePath = "packaging/60-kq-flash.rules";

// The one-line hint for standard error, ending in a line feed.
std::string PermissionHint(const std::string& device);

}  // namespace kqcli
