#pragma once
// Port numbers stand for device nodes: on Linux number n is /dev/ttyUSB(n-1),
// on Windows it is \\.\COMn; 0 is never a port. Added ports (a simulated
// unit, a port named on the command line) get numbers of their own from
// kFirstAddedPort on and appear in the device registry's view under the USB
// identifiers they were added with.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

constexpr uint16_t kFirstAddedPort = 1000;

struct AddedPort {
  uint16_t number;
  std::string path;      // device node, e.g. /dev/pts/5
  std::string instance;  // instance name in the registry view
  uint16_t vid;
  uint16_t pid;
};

// Device node of a port number; empty for 0 or an unknown added number.
std::string PortDevicePath(uint16_t number);

// Enters a device node as a port with the given USB identifiers; returns its
// number (0 when the table is full). The instance name defaults to one of its own.
uint16_t AddPort(const std::string& path, uint16_t vid, uint16_t pid,
                 const std::string& instance = std::string());
void RemovePort(uint16_t number);

// The device node of a port number below kFirstAddedPort (one per platform
// folder); the number is not 0.
std::string SystemPortPath(uint16_t number);
void ClearAddedPorts();
std::vector<AddedPort> AddedPorts();

}  // namespace platform
