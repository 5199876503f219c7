#include "platform/serial_device.h"

#include <cerrno>
#include <cstdio>

#include "platform/port_names.h"

namespace platform {

bool SerialDevice::Open(uint16_t portNumber) {
  const std::string path = PortDevicePath(portNumber);
  if (path.empty()) {
    Close();
    path_.clear();
    char what[64];
    std::snprintf(what, sizeof what, "port number %u has no device node", portNumber);
    return Fail(ENOENT, what);
  }
  return OpenPath(path);
}

}  // namespace platform
