#pragma once
// A simulated unit on a pseudo-terminal that the programmer finds like a
// plugged-in bridge: its terminal is entered as a port with the USB
// identifiers of its variant, and taken out again on destruction.
#include <cstdint>
#include <string>

#include "sim/pty_host.h"

namespace kqsim {

class AttachedUnit {
 public:
  // serial: the serial number its bridge reports (its instance name);
  // empty: one of the port table's own.
  explicit AttachedUnit(const Options& options, std::string serial = std::string());
  ~AttachedUnit();
  AttachedUnit(const AttachedUnit&) = delete;
  AttachedUnit& operator=(const AttachedUnit&) = delete;

  // Starts serving and enters the port; false with a reason on failure.
  bool Start(std::string* error);
  // The port number the programmer finds it under; 0 before Start.
  uint16_t PortNumber() const { return port_; }
  PtyHost& Host() { return host_; }

 private:
  Variant variant_;
  std::string serial_;
  PtyHost host_;
  uint16_t port_ = 0;
};

}  // namespace kqsim
