#pragma once
// The name of the machine the program runs on (one per platform folder).
#include <string>

namespace platform {

// This machine's name; empty when the system does not tell it.
std::string MachineName();

}  // namespace platform
