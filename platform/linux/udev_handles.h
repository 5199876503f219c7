#pragma once
// libudev's objects, each released by its own unref when its owner goes.
#include <libudev.h>

#include <memory>

namespace platform {

using Udev = std::unique_ptr<udev, decltype(&udev_unref)>;
using UdevEnumerate = std::unique_ptr<udev_enumerate, decltype(&udev_enumerate_unref)>;
using UdevMonitor = std::unique_ptr<udev_monitor, decltype(&udev_monitor_unref)>;
using UdevDevice = std::unique_ptr<udev_device, decltype(&udev_device_unref)>;

}  // namespace platform
