/*
 * Tells refused access from other failures: a missing node (ENOENT) gives false.
 */
#include <unistd.h>

#include <cerrno>

#include "platform/serial_device.h"

namespace platform {

bool DeviceAccessDenied(const std::string& path) {
  if (path.empty()) return false;
  return ::access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES;
}

}  // namespace platform
