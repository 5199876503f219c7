#pragma once
// The registry itself as the device registry view, read only: each question
// opens the key it names below a root key, reads, and closes it again.
#include <windows.h>

#include <memory>

#include "platform/device_registry.h"

namespace platform {

// A view of the keys below root (HKEY_LOCAL_MACHINE for the system's view; a
// key of the test's own in tests). The root is not owned and must outlive
// the view.
std::unique_ptr<DeviceRegistry> MakeWindowsRegistry(HKEY root);

// Two views as one: keys of either, the first's subkeys before the second's,
// a value from the first where it has the key, else from the second.
std::unique_ptr<DeviceRegistry> MakeLayeredRegistry(std::unique_ptr<DeviceRegistry> first,
                                                    std::unique_ptr<DeviceRegistry> second);

}  // namespace platform
