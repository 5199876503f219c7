#pragma once
// A test of the engine begins where an engine on a new thread would: the
// log's positions and NextStep at their start values, which the engine keeps
// per thread; and while it lives, discovery sees only the added ports, so a
// real unit on this machine is never touched. Header only: the Windows
// build's tests use it too.
#include "engine/CUSB_Flash.h"
#include "platform/device_registry.h"
#include "report/Creport.h"

namespace kqtest {

class FreshEngineState {
 public:
  FreshEngineState() {
    creport::caretPosition = 0;
    creport::appendedLength = 0;
    NextStep = 0;
  }

 private:
  platform::AddedPortsOnly addedPortsOnly_;
};

}  // namespace kqtest
