// Which line stands behind a port is decided here, by its name alone. (The
// fuzz targets link their own in-memory line in place of this file.)
#include "platform/network_port_name.h"
#include "platform/serial_line.h"

namespace platform {

std::unique_ptr<SerialLine> MakeSerialLine(const std::string& path) {
  if (IsNetworkPortName(path)) return MakeNetworkLine(path);
  return MakeLocalLine(path);
}

}  // namespace platform
