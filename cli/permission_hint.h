#pragma once
// When a port cannot be opened because this user lacks the right to, the
// operator needs to know which device it was and how to fix it for good.
#include <cstdint>
#include <string>

namespace kqcli {

// Where the udev rule that grants access to the units' bridges lives.
constexpr const char* kUdevRulePath = "packaging/60-kq-flash.rules";

// The first device node recorded for the unit type (2 or 3) in the current
// device registry view that exists but may not be opened for reading and
// writing by this user; empty when there is none.
std::string DeniedDevice(int32_t unitType);

// The one-line hint for standard error, ending in a line feed.
std::string PermissionHint(const std::string& device);

}  // namespace kqcli
