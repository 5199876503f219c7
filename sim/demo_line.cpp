#include "sim/demo_line.h"

#include <chrono>

#include "sim/demo_units.h"

namespace kqsim {
namespace {

constexpr int kLaterMs = 1000;        // SIM-FERRO-2 comes this long after the first two
constexpr int kLookMs = 50;           // how often the line looks whether the pulled unit's line died
constexpr int kPluggedAgainMs = 2000;  // how long it stays out

// A ready bit a little late on every command: an update takes a few
// seconds, enough to watch its progress.
Options PacedOptions(Variant variant, FlashStart flash, uint16_t build) {
  Options options = DemoUnitOptions(variant, flash, build);
  options.faults.readyDelayMs = 1;
  return options;
}

}  // namespace

DemoLine::DemoLine(std::function<void()> changed) : changed_(std::move(changed)) {}

DemoLine::~DemoLine() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  stopped_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  units_.clear();
}

bool DemoLine::Start(std::string* error) {
  if (!Plug(PacedOptions(Variant::Ferro, FlashStart::Blank, 12), "SIM-FERRO-1", error) ||
      !Plug(PacedOptions(Variant::Lumen, FlashStart::Current, 13), "SIM-LUMEN-1", error)) {
    return false;
  }
  thread_ = std::thread([this] { Run(); });
  return true;
}

void DemoLine::Run() {
  if (changed_) changed_();
  if (!Wait(kLaterMs)) return;
  Options pulled = PacedOptions(Variant::Ferro, FlashStart::Blank, 12);
  pulled.faults.closeAfterFrame = kPullFrame;
  if (!Plug(pulled, "SIM-FERRO-2", nullptr)) return;
  if (changed_) changed_();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (units_.back().second->Host().LineClosed()) break;
    }
    if (!Wait(kLookMs)) return;
  }
  // The line died with the pull; then the system tells of it.
  Pull("SIM-FERRO-2");
  if (changed_) changed_();
  if (!Wait(kPluggedAgainMs)) return;
  if (!Plug(PacedOptions(Variant::Ferro, FlashStart::Partial, 12), "SIM-FERRO-2", nullptr)) return;
  if (changed_) changed_();
}

bool DemoLine::Plug(const Options& options, const std::string& serial, std::string* error) {
  auto unit = std::make_unique<AttachedUnit>(options, serial);
  if (!unit->Start(error)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  units_.emplace_back(serial, std::move(unit));
  return true;
}

void DemoLine::Pull(const std::string& serial) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = units_.begin(); it != units_.end(); ++it) {
    if (it->first != serial) continue;
    units_.erase(it);
    return;
  }
}

bool DemoLine::Wait(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !stopped_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_; });
}

}  // namespace kqsim
