#include "serial/Csilavcpport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/device_registry.h"
#include "platform/port_names.h"
#include "platform/registry_layout.h"
#include "report/Creport.h"

namespace {

const char kUnsupportedDevice[] = "*** Error (USB) *** : Unsupported VCP device indicator *** ";
const char kRegistryAccess[] = "*** Error (USB) *** : Cannot access the KQ16 Registry parameters ***";

// At most 11 characters of a port name and the terminating zero.
constexpr size_t kPortNameSize = 12;

// Port number of a PortName value: the decimal digits after its third
// character ("COM12" gives 12). The first three characters are overwritten
// with '0' so that the parser reads what follows as decimal.
int32_t PortNumberOf(const std::string& value) {
  char name[kPortNameSize] = {};
  std::memcpy(name, value.data(), std::min(value.size(), kPortNameSize - 1));
  for (size_t k = 0; k < 3 && name[k] != '\0'; ++k) name[k] = '0';
  return ParseNumber(name);
}

// The registry's value as a port number. A value that is no text, or that
// does not fit the port-name buffer, counts as missing rather than being cut
// into another number.
int32_t ReadPortNumber(platform::DeviceRegistry& registry, const std::string& key, uint32_t i) {
  std::string value;
  switch (registry.ReadText(key, platform::kPortNameValue, value)) {
    case platform::DeviceRegistry::ValueResult::Ok:
      if (value.size() < kPortNameSize) return PortNumberOf(value);
      DebugTrace("[SLA]    %u) PortName longer than %u characters, taken as missing", i,
                 static_cast<unsigned>(kPortNameSize - 1));
      return 0;
    case platform::DeviceRegistry::ValueResult::NotText:
      DebugTrace("[SLA]    %u) PortName is not a text, taken as missing", i);
      return 0;
    case platform::DeviceRegistry::ValueResult::Missing:
      break;
  }
  return 0;
}

// Names the device node a port number stands for, so that a trace can be
// matched to the system's devices.
void TraceDeviceNode(int32_t port) {
  if (port <= 0 || port > 0xFFFF) return;
  const std::string node = platform::PortDevicePath(static_cast<uint16_t>(port));
  if (!node.empty()) DebugTrace("[SLA]       COM%d is %s", port, node.c_str());
}

}  // namespace

CSilaVCPport::CSilaVCPport() { messageBuffer[0] = '\0'; }

int CSilaVCPport::GetVidPid(int32_t unitType, uint16_t& vid, uint16_t& pid) {
  if (unitType == UnitBridge) {
    vid = kBridgeVid;
    pid = kBridgePid;
    return 1;
  }
  const UnitVariant* variant = FindUnitVariant(unitType);
  if (variant == nullptr) return FailWith(kUnsupportedDevice);
  vid = UNIT_VID;
  pid = variant->productId;
  return 1;
}

int CSilaVCPport::FindPorts(uint16_t vid, uint16_t pid, uint32_t& count, int32_t ports[]) {
  platform::DeviceRegistry& registry = platform::CurrentRegistry();
  const std::string key = platform::UsbDeviceKey(vid, pid);
  DebugTrace("[SLA]  Regkey= %s\\", key.c_str());

  std::vector<std::string> names;
  if (!registry.KeyExists(key) || !registry.ListSubkeys(key, names)) {
    return FailWith(kRegistryAccess);
  }
  // The list has room for MaxPorts; further instances are left out.
  DebugTrace("[SLA]  %u entries found", static_cast<unsigned>(names.size()));
  if (names.size() > static_cast<size_t>(MaxPorts)) {
    DebugTrace("[SLA]  only the first %d entries are listed, %u skipped", MaxPorts,
               static_cast<unsigned>(names.size() - MaxPorts));
    names.resize(MaxPorts);
  }
  count = static_cast<uint32_t>(names.size());
  DebugTrace("[SLA]  Number of Registry entries found is %u", count);

  for (uint32_t i = 0; i < count; ++i) {
    const std::string parameters = platform::ParametersKey(key, names[i]);
    if (!registry.KeyExists(parameters)) return FailWith(kRegistryAccess);
    ports[i] = ReadPortNumber(registry, parameters, i);
    DebugTrace("[SLA]    %u) at COM%d", i, ports[i]);
    TraceDeviceNode(ports[i]);
  }
  std::stable_sort(ports, ports + count);
  return 1;
}

int CSilaVCPport::OpenVCP(int32_t unitType, int32_t deviceNumber) {
  Close();
  uint16_t vid = 0;
  uint16_t pid = 0;
  if (!GetVidPid(unitType, vid, pid)) return 0;
  uint32_t count = 0;
  int32_t ports[MaxPorts] = {};
  if (!FindPorts(vid, pid, count, ports)) return 0;

  std::snprintf(messageBuffer, sizeof messageBuffer,
                "*** Error (USB) *** : Cannot open KQ16 device number '%d' ***", deviceNumber);
  errorText = messageBuffer;
  int32_t opened = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t port = static_cast<uint16_t>(ports[i]);
    if (!Open(port)) continue;
    if (++opened == deviceNumber) {
      DebugTrace("[SLA]       opening COM%d", port);
      return 1;
    }
    Close();
  }
  return 0;
}
