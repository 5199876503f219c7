#pragma once
// The layout of the device registry that discovery reads, spelled here once
// for every reader and writer:
//   SYSTEM\CurrentControlSet\Enum\USB\Vid_vvvv&Pid_pppp\<instance>\Device Parameters
// holding the text value PortName = "COMn" when the device has a serial port.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/device_registry.h"

namespace platform {

// The key of every USB device: one subkey "Vid_vvvv&Pid_pppp" per kind.
extern const char kUsbDevicesKey[];
extern const char kPortNameValue[];

// SYSTEM\CurrentControlSet\Enum\USB\Vid_vvvv&Pid_pppp (lower-case hex).
std::string UsbDeviceKey(uint16_t vid, uint16_t pid);
// <deviceKey>\<instance>\Device Parameters
std::string ParametersKey(const std::string& deviceKey, const std::string& instance);
// "COM<number>".
std::string PortName(uint16_t number);
// n of a PortName "COMn" of the system's own (below kFirstAddedPort); 0 for
// any other text.
uint16_t PortNumber(const std::string& portName);

// The PortName of each instance under deviceKey, in the registry's order:
// nullopt where it is missing or no text. False when deviceKey is missing.
using InstanceVisit = std::function<void(const std::string& instance, const std::optional<std::string>& portName)>;
bool ForEachInstance(DeviceRegistry& registry, const std::string& deviceKey, const InstanceVisit& visit);

// Enters one device instance with its Device Parameters key, and PortName when
// it has a port. An instance name already taken under the same identifiers
// gets "&2", "&3", ... appended, so that no two devices merge.
void AddInstance(MemoryRegistry& tree, uint16_t vid, uint16_t pid, const std::string& instance,
                 const std::optional<std::string>& portName);
// The same with the port's number; 0: no port.
void AddInstance(MemoryRegistry& tree, uint16_t vid, uint16_t pid, const std::string& instance,
                 uint16_t portNumber);

}  // namespace platform
