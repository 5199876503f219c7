#include "platform/port_names.h"

namespace platform {

// COM1 is the first USB serial bridge.
std::string SystemPortPath(uint16_t number) { return "/dev/ttyUSB" + std::to_string(number - 1); }

}  // namespace platform
