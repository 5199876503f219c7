#include "platform/port_names.h"

namespace platform {

// The device namespace form also reaches COM10 and above.
std::string SystemPortPath(uint16_t number) { return "\\\\.\\COM" + std::to_string(number); }

}  // namespace platform
