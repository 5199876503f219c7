#pragma once
// Two simulated units for trying the programmer without hardware: variant A
// runs an old build (12) over a blank flash, so it wants programming;
// variant B runs the current build (13) over its carried image, so it
// verifies. While they live, discovery sees only added ports, so that no
// real unit can take their place.
#include <string>

#include "platform/device_registry.h"
#include "sim/attached_unit.h"

namespace kqsim {

// A simulated unit of the variant, with its flash and the build it runs.
Options DemoUnitOptions(Variant variant, FlashStart flash, uint16_t build);

class DemoUnits {
 public:
  DemoUnits();
  bool Start(std::string* error);
  AttachedUnit& Ferro() { return ferro_; }
  AttachedUnit& Lumen() { return lumen_; }

  static Options FerroOptions();
  static Options LumenOptions();

 private:
  AttachedUnit ferro_;
  AttachedUnit lumen_;
  platform::AddedPortsOnly view_;  // last: the system's view is back before the units go
};

}  // namespace kqsim
