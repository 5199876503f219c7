#pragma once
// Simulated units that come and go as on a production line, for trying a
// station without hardware: SIM-FERRO-1 (an old build over a blank flash:
// it wants programming) and SIM-LUMEN-1 (current) are plugged in at once,
// SIM-FERRO-2 a moment later; SIM-FERRO-2's line dies while it is
// programmed, it is pulled out, and plugged in again a little later with
// the half-written flash such a pull leaves. Then they stay until the line
// is stopped. While it lives, discovery sees only added ports, so that no
// real unit can take their place.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/device_registry.h"
#include "sim/attached_unit.h"

namespace kqsim {

class DemoLine {
 public:
  // changed: called on the line's thread after each plug or pull (a watch
  // looks at once).
  explicit DemoLine(std::function<void()> changed);
  ~DemoLine();  // stops the line: its units go
  DemoLine(const DemoLine&) = delete;
  DemoLine& operator=(const DemoLine&) = delete;

  // Plugs the first units in and starts the line's thread; false with a
  // reason when a unit cannot be started.
  bool Start(std::string* error);

  // The frame after which SIM-FERRO-2's line dies: well into its image.
  static constexpr uint32_t kPullFrame = 8000;

 private:
  void Run();
  bool Plug(const Options& options, const std::string& serial, std::string* error);
  void Pull(const std::string& serial);
  // Waits up to ms or until stopped; false once stopped.
  bool Wait(int ms);

  std::function<void()> changed_;
  platform::AddedPortsOnly view_;
  std::mutex mutex_;  // units_ and stop_
  std::condition_variable stopped_;
  bool stop_ = false;
  std::vector<std::pair<std::string, std::unique_ptr<AttachedUnit>>> units_;
  std::thread thread_;
};

}  // namespace kqsim
