#pragma once
// Building blocks of the registry views: each view is a snapshot tree that
// is filled anew for every question, so it always shows the present devices.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/device_registry.h"

namespace platform {

// SYSTEM\CurrentControlSet\Enum\USB\Vid_vvvv&Pid_pppp (lower-case hex).
std::string UsbDeviceKey(uint16_t vid, uint16_t pid);

// Enters one device instance with its Device Parameters key, and PortName when
// it has a port. An instance name already taken under the same identifiers
// gets "&2", "&3", ... appended, so that no two devices merge.
void AddInstance(MemoryRegistry& tree, uint16_t vid, uint16_t pid, const std::string& instance,
                 const std::optional<std::string>& portName);

// The added ports of port_names, each with PortName "COM<number>".
void AddAddedPorts(MemoryRegistry& tree);

// The USB devices the system knows (libudev), with the port of their tty.
void AddUdevDevices(MemoryRegistry& tree);

// A view whose tree is filled anew for every question: first by addSystem
// (none when null), then with the added ports.
using SystemDevices = void (*)(MemoryRegistry& tree);
std::unique_ptr<DeviceRegistry> MakeSnapshotRegistry(SystemDevices addSystem);

// The system's own view, which CurrentRegistry gives while no other view is
// installed (one per platform folder): on Linux a snapshot of the devices
// libudev knows, on Windows the registry itself; the added ports follow in both.
DeviceRegistry& SystemRegistry();

}  // namespace platform
