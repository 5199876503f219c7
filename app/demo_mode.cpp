/*
 * Makes its own port registry the current one, and resets that to null before registry_ is
 * destroyed.
 */
#include "app/demo_mode.h"

DemoMode::DemoMode() : registry_(platform::MakeAddedPortsRegistry()) {
  platform::SetCurrentRegistry(registry_.get());
}

DemoMode::~DemoMode() { platform::SetCurrentRegistry(nullptr); }

bool DemoMode::Start(std::string* error) { return units_.Start(error); }
