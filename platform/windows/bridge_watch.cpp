// The bridges by looking every kPollMs. The registry keeps a USB device's
// entry after it is unplugged, so a bridge counts only while its COM port
// exists (QueryDosDevice), which ends with the unplug.
#include <windows.h>

#include <algorithm>

#include "platform/bridge_watch.h"
#include "platform/port_names.h"

namespace platform {
namespace {

bool PortExists(const UsbBridge& bridge) {
  if (bridge.portNumber >= kFirstAddedPort) return true;  // named by hand: it is what it is
  char target[512];
  return QueryDosDeviceA(bridge.devicePath.c_str(), target, sizeof target) != 0;
}

std::vector<UsbBridge> PresentBridges(const std::vector<BridgeIds>& ids, bool systemDevices) {
  std::vector<UsbBridge> bridges = WatchedBridges(ids, systemDevices);
  bridges.erase(std::remove_if(bridges.begin(), bridges.end(), [](const UsbBridge& b) { return !PortExists(b); }),
                bridges.end());
  return bridges;
}

}  // namespace

struct BridgeWatch::State {
  std::vector<BridgeIds> ids;
  bool systemDevices;
  HANDLE wake = nullptr;  // auto-reset
  std::vector<UsbBridge> known;
  std::vector<BridgeChange> pending;  // the bridges found at the start
};

BridgeWatch::BridgeWatch(std::vector<BridgeIds> ids, bool systemDevices)
    : state_(std::make_unique<State>()) {
  state_->ids = std::move(ids);
  state_->systemDevices = systemDevices;
}

BridgeWatch::~BridgeWatch() {
  if (state_->wake != nullptr) CloseHandle(state_->wake);
}

bool BridgeWatch::Start(std::string& error) {
  State& s = *state_;
  if (s.wake == nullptr) s.wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (s.wake == nullptr) {
    error = "cannot make the watch's wake-up (CreateEvent failed)";
    return false;
  }
  UpdateKnownBridges(s.known, PresentBridges(s.ids, s.systemDevices), s.pending);
  return true;
}

bool BridgeWatch::Next(uint32_t waitMs, std::vector<BridgeChange>& changes, std::string& error) {
  State& s = *state_;
  changes.clear();
  if (s.wake == nullptr) {
    error = "the watch was not started";
    return false;
  }
  if (!s.pending.empty()) {
    changes.swap(s.pending);
    return true;
  }
  const ULONGLONG end = GetTickCount64() + waitMs;
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    const DWORD wait = static_cast<DWORD>(std::min<ULONGLONG>(now < end ? end - now : 0, kPollMs));
    const DWORD woken = WaitForSingleObject(s.wake, wait);
    UpdateKnownBridges(s.known, PresentBridges(s.ids, s.systemDevices), changes);
    if (!changes.empty() || woken == WAIT_OBJECT_0 || GetTickCount64() >= end) return true;
    if (woken == WAIT_FAILED) {
      error = "the watch failed (WaitForSingleObject)";
      return false;
    }
  }
}

void BridgeWatch::Wake() {
  if (state_->wake != nullptr) SetEvent(state_->wake);
}

}  // namespace platform
