#pragma once
// Building blocks of the registry views: each view is a snapshot tree that
// is filled anew for every question, so it always shows the present devices.
#include <memory>

#include "platform/device_registry.h"

namespace platform {

// A view whose tree is filled anew for every question: first by addSystem
// (none when null), then with the added ports.
using SystemDevices = void (*)(MemoryRegistry& tree);
std::unique_ptr<DeviceRegistry> MakeSnapshotRegistry(SystemDevices addSystem);

// The system's own view, which CurrentRegistry gives while no other view is
// installed (one per platform folder): on Linux a snapshot of the devices
// libudev knows, on Windows the registry itself; the added ports follow in both.
DeviceRegistry& SystemRegistry();

}  // namespace platform
