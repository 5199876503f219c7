#pragma once
// The units' bridges coming and going while a program runs: a station hands
// each bridge that appears to a job of its own. Only bridges with a serial
// port count (a bridge whose driver is not bound yet appears once its port
// does). On Linux a libudev monitor wakes the watch; on Windows it looks at
// the registry and the COM ports that exist every kPollMs.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/usb_bridges.h"

namespace platform {

struct BridgeIds {
  uint16_t vid;
  uint16_t pid;
};

struct BridgeChange {
  bool appeared;  // false: gone
  UsbBridge bridge;
};

class BridgeWatch {
 public:
  // The longest a change waits before a watch that polls sees it.
  static constexpr uint32_t kPollMs = 250;

  // Bridges of any of these identifiers: with systemDevices the system's and
  // the added ports (port_names.h), else the added ports alone.
  BridgeWatch(std::vector<BridgeIds> ids, bool systemDevices);
  ~BridgeWatch();
  BridgeWatch(const BridgeWatch&) = delete;
  BridgeWatch& operator=(const BridgeWatch&) = delete;

  // Starts watching: the bridges attached now come as the first changes.
  // False with a reason when the system gives no way to watch.
  bool Start(std::string& error);

  // Waits up to waitMs for changes and hands them over in the order they
  // were seen; none when the wait ran out or Wake was called. False with a
  // reason when the watch failed.
  bool Next(uint32_t waitMs, std::vector<BridgeChange>& changes, std::string& error);

  // From any thread: a Next that waits returns at once.
  void Wake();

 private:
  struct State;  // one per platform folder
  std::unique_ptr<State> state_;
};

// The shared parts of both systems' watches.
// The bridges of the identifiers that have a serial port, read anew.
std::vector<UsbBridge> WatchedBridges(const std::vector<BridgeIds>& ids, bool systemDevices);

// Brings known up to now: a change for each bridge gone (in known's order),
// then for each new one (in now's order). A bridge is the same one only when
// every field is (a unit swapped on the same socket is a new one).
void UpdateKnownBridges(std::vector<UsbBridge>& known, const std::vector<UsbBridge>& now,
                        std::vector<BridgeChange>& changes);

// Marks the known bridges that match as gone (their removal was seen before
// the system stopped listing them).
template <typename Match>
void ForgetBridges(std::vector<UsbBridge>& known, Match match, std::vector<BridgeChange>& changes) {
  for (auto it = known.begin(); it != known.end();) {
    if (!match(*it)) {
      ++it;
      continue;
    }
    changes.push_back({false, *it});
    it = known.erase(it);
  }
}

}  // namespace platform
