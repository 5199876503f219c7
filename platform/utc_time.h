#pragma once
// Time stamps in one form for every system.
#include <string>

namespace platform {

// The time now, UTC, as 2024-05-01T12:34:56Z.
std::string UtcTimeText();

}  // namespace platform
