/*
 * Tracks running units under one mutex, so that a job's thread can wait for unplug news that
 * another thread brings.
 */
#include "cli/modes/station_book.h"

namespace kqcli {
int StationBook::Begin(const platform::UsbBridge& bridge) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Numbers start at 1 and are not reused, so a replugged unit's new run is distinct from its old
  // one.
  running_[++next_] = Run{bridge, false};
  return next_;
}

void StationBook::Gone(const platform::UsbBridge& bridge) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, run] : running_) {
      if (platform::SameBridge(run.bridge, bridge)) run.gone = true;
    }
  }
  changed_.notify_all();
}

bool StationBook::WaitGone(int id, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  // An ended run also stops the wait, but then counts as not gone.
  return changed_.wait_for(lock, wait, [&] {
    const auto run = running_.find(id);
    return run == running_.end() || run->second.gone;
  }) && running_.count(id) != 0;
}

void StationBook::End(int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  running_.erase(id);
}

int StationBook::Running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(running_.size());
}

}  // namespace kqcli
