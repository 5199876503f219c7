#pragma once
// What a station keeps of its running units: the bridge each one came on,
// and whether that bridge was pulled out while the unit ran. The station's
// thread tells what the bridge watch saw; a unit's job asks, after its line
// failed, whether its unit was unplugged, and waits a moment for the news
// (the line dies with the unplug, a little before the system tells of it).
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/usb_bridges.h"

namespace kqcli {

class StationBook {
 public:
  // A unit's run begins on this bridge; the number the run is known by.
  int Begin(const platform::UsbBridge& bridge);
  // The bridge went: a run on it learns so.
  void Gone(const platform::UsbBridge& bridge);
  // Whether run `id`'s bridge went, waiting up to `wait` for that news.
  bool WaitGone(int id, std::chrono::milliseconds wait);
  // Run `id` ended.
  void End(int id);
  // The runs that have not ended.
  int Running() const;

 private:
  struct Run {
    platform::UsbBridge bridge;
    bool gone = false;
  };
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int, Run> running_;
  int next_ = 0;
};

}  // namespace kqcli
