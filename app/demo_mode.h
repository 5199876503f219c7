#pragma once
// `--simulate`: two simulated units in this process, found by the same
// discovery as plugged-in bridges. While it lives only added ports are
// visible, so that no real unit can take their place.
#include <memory>
#include <string>

#include "platform/device_registry.h"
#include "sim/demo_units.h"

class DemoMode {
 public:
  DemoMode();
  ~DemoMode();
  DemoMode(const DemoMode&) = delete;
  DemoMode& operator=(const DemoMode&) = delete;

  // Starts both units; false with a reason on failure.
  bool Start(std::string* error);
  kqsim::DemoUnits& Units() { return units_; }

 private:
  std::unique_ptr<platform::DeviceRegistry> registry_;
  kqsim::DemoUnits units_;
};
