#pragma once
// The progress display on a terminal's standard error: one line per unit
// that is erasing, programming or verifying, with the phase, a bar, the
// percent, the time elapsed and the time left, redrawn in place at most ten
// times a second from the engines' progress values (never from the log).
// Other output to the same terminal goes through Around(), which takes the
// display out of the way, so no line is drawn over; it comes back with the
// next redraw that is due, however much output there is.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/update_status.h"

namespace kqcli {

class ProgressDisplay {
 public:
  struct Unit {
    std::string mark;  // what goes before the unit's line, made safe for a terminal
    std::function<UpdateOutcome()> outcome;  // both safe to call from any thread
    std::function<UpdateProgress()> progress;
    const void* owner = nullptr;  // what Remove names the unit by
  };

  // Seconds on a steady clock.
  using Clock = std::function<double()>;

  // Draws on fd (standard error); does nothing unless active. clock: the
  // time the redraws are paced by (a test's own); empty for the real one.
  ProgressDisplay(int fd, bool active, Clock clock = {});
  ~ProgressDisplay() { Stop(); }
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  bool Active() const { return active_; }
  void Add(Unit unit);  // also while the display is shown
  // Takes the units of owner off the display (also while shown); their
  // functions are not called again once it returns.
  void Remove(const void* owner);
  void Start();
  // Takes the display away for good.
  void Stop();
  // Runs write (output to the same terminal) with the display out of the way.
  void Around(const std::function<void()>& write);

  // One unit's line, without a line feed (for the tests). elapsed: seconds
  // in the phase.
  static std::string Line(const std::string& mark, const UpdateProgress& progress, double elapsed);

 private:
  struct Shown {
    UpdatePhase phase = UpdatePhase::None;
    double phaseStart = 0;
  };
  void Loop();
  void DrawIfDue();  // with mutex_ held
  void Draw(double now);  // with mutex_ held
  void Erase();           // with mutex_ held

  int fd_;
  bool active_;
  Clock clock_;
  double lastDraw_ = -1e9;
  std::vector<Unit> units_;
  std::vector<Shown> shown_;
  size_t lines_ = 0;  // lines drawn now
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kqcli
