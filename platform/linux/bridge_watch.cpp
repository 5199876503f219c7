// The bridges through a libudev monitor: an event about a tty or a USB
// device has the bridges read anew, except a removal, which is taken from
// the event itself (when a unit is pulled and plugged again before the
// events are read, the listing alone would not show it was ever gone). A
// bridge so removed stays out of the listings that still show it, until
// one does not or it is added again.
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/bridge_watch.h"
#include "platform/linux/udev_handles.h"
#include "platform/linux/unique_fd.h"

namespace platform {
namespace {

bool Equal(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

int PollMs(uint32_t waitMs) { return waitMs > INT_MAX ? INT_MAX : static_cast<int>(waitMs); }

}  // namespace

struct BridgeWatch::State {
  std::vector<BridgeIds> ids;
  bool systemDevices;
  Udev context{nullptr, &udev_unref};
  UdevMonitor monitor{nullptr, &udev_monitor_unref};
  UniqueFd wake;
  std::vector<UsbBridge> known;
  std::vector<BridgeChange> pending;  // the bridges found at the start

  // Bridges whose removal was told while the system may still list them.
  std::vector<UsbBridge> removed;

  // A removal gives its bridges up at once; true when the event calls for a
  // new listing.
  bool Take(udev_device* device, std::vector<BridgeChange>& changes) {
    const char* node = udev_device_get_devnode(device);
    const char* name = udev_device_get_sysname(device);
    const bool usb = Equal(udev_device_get_subsystem(device), "usb");
    const auto match = [&](const UsbBridge& b) {
      return usb ? Equal(name, b.busPath.c_str()) : Equal(node, b.devicePath.c_str());
    };
    if (!Equal(udev_device_get_action(device), "remove")) {
      // Plugged in again: it may come back.
      if (Equal(udev_device_get_action(device), "add")) std::erase_if(removed, match);
      return true;
    }
    const size_t before = changes.size();
    ForgetBridges(known, match, changes);
    for (size_t n = before; n < changes.size(); ++n) removed.push_back(changes[n].bridge);
    return false;
  }

  // The bridges listed now, but those whose removal was told before the
  // listing dropped them: a look in between must not bring them back.
  std::vector<UsbBridge> Listed() {
    std::vector<UsbBridge> now = WatchedBridges(ids, systemDevices);
    const auto in = [](const std::vector<UsbBridge>& all, const UsbBridge& b) {
      return std::any_of(all.begin(), all.end(), [&](const UsbBridge& other) { return SameBridge(other, b); });
    };
    std::erase_if(removed, [&](const UsbBridge& b) { return !in(now, b); });
    std::erase_if(now, [&](const UsbBridge& b) { return in(removed, b); });
    return now;
  }

  // Every event queued now; true when one of them calls for a new listing.
  bool Drain(std::vector<BridgeChange>& changes) {
    bool relist = false;
    for (;;) {
      pollfd p{udev_monitor_get_fd(monitor.get()), POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) return relist;
      UdevDevice device(udev_monitor_receive_device(monitor.get()), &udev_device_unref);
      if (!device) return relist;  // a message that was no event
      relist = Take(device.get(), changes) || relist;
    }
  }
};

BridgeWatch::BridgeWatch(std::vector<BridgeIds> ids, bool systemDevices)
    : state_(std::make_unique<State>()) {
  state_->ids = std::move(ids);
  state_->systemDevices = systemDevices;
}

BridgeWatch::~BridgeWatch() = default;

bool BridgeWatch::Start(std::string& error) {
  State& s = *state_;
  s.wake.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (s.wake.Get() < 0) {
    error = std::string("cannot make the watch's wake-up: ") + std::strerror(errno);
    return false;
  }
  if (s.systemDevices) {
    // The monitor runs before the first listing, so that nothing plugged in
    // between is missed.
    s.context.reset(udev_new());
    if (s.context) s.monitor.reset(udev_monitor_new_from_netlink(s.context.get(), "udev"));
    if (!s.monitor || udev_monitor_filter_add_match_subsystem_devtype(s.monitor.get(), "tty", nullptr) < 0 ||
        udev_monitor_filter_add_match_subsystem_devtype(s.monitor.get(), "usb", "usb_device") < 0 ||
        udev_monitor_enable_receiving(s.monitor.get()) < 0) {
      error = "cannot watch for USB devices (libudev monitor)";
      return false;
    }
  }
  UpdateKnownBridges(s.known, WatchedBridges(s.ids, s.systemDevices), s.pending);
  return true;
}

bool BridgeWatch::Next(uint32_t waitMs, std::vector<BridgeChange>& changes, std::string& error) {
  State& s = *state_;
  changes.clear();
  if (s.wake.Get() < 0) {
    error = "the watch was not started";
    return false;
  }
  if (!s.pending.empty()) {
    changes.swap(s.pending);
    return true;
  }
  pollfd p[2] = {{s.wake.Get(), POLLIN, 0}, {s.monitor ? udev_monitor_get_fd(s.monitor.get()) : -1, POLLIN, 0}};
  const int ready = ::poll(p, 2, PollMs(waitMs));
  if (ready < 0 && errno != EINTR) {
    error = std::string("the watch failed: ") + std::strerror(errno);
    return false;
  }
  if ((p[0].revents & POLLIN) != 0) {
    uint64_t count = 0;
    (void)!::read(s.wake.Get(), &count, sizeof count);
  }
  // Added ports come and go without an event: without the system's devices
  // they are read after every wait.
  const bool relist = s.monitor ? (p[1].revents & POLLIN) != 0 && s.Drain(changes) : true;
  if (relist) UpdateKnownBridges(s.known, s.Listed(), changes);
  return true;
}

void BridgeWatch::Wake() {
  const uint64_t one = 1;
  if (state_->wake.Get() >= 0) (void)!::write(state_->wake.Get(), &one, sizeof one);
}

}  // namespace platform
