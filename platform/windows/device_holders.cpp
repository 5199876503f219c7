#include "platform/device_holders.h"

namespace platform {

// Which process holds a COM port is not told to an ordinary user.
std::vector<DeviceHolder> FindDeviceHolders(const std::string&) { return {}; }

}  // namespace platform
