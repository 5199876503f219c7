#pragma once
// USB-to-UART bridges in a umockdev test bed, as the kernel shows them: the
// USB device, its interface, the usb-serial port and its tty /dev/ttyUSBn,
// whose node is a pseudo-terminal. The program under test finds them through
// libudev with no hook of ours; it must run under umockdev-wrapper, and the
// programs it starts inherit the redirection.
#include <umockdev.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace kqtest {

struct Bridge {
  const char* usbPath;  // bus path of the USB device, e.g. 1-2
  uint16_t vid, pid;
  const char* serial;   // nullptr: the device has none; any bytes but NUL
  int tty;              // n of /dev/ttyUSBn, -1: no tty (no driver bound)
  const char* byId = nullptr;  // name of its /dev/serial/by-id/ link; nullptr: none
};

// True when this process runs under umockdev-wrapper.
bool UnderWrapper();

// One test bed, released at destruction. A bridge may be added and removed
// while the program under test runs: it sees the uevents the kernel sends.
class BridgeBed {
 public:
  BridgeBed() = default;
  ~BridgeBed();
  BridgeBed(const BridgeBed&) = delete;
  BridgeBed& operator=(const BridgeBed&) = delete;

  // Creates the bed holding the bridges; false with a reason (also when this
  // process does not run under umockdev-wrapper).
  bool Start(const std::vector<Bridge>& bridges, std::string& error);

  // Adds the bridge, with an "add" uevent for each of its devices, parent
  // first, each whole when its event goes out; false with a reason.
  bool Add(const Bridge& bridge, std::string& error);
  // The same, with the node of its tty leading to terminal (e.g. one that
  // kq-unit-sim serves) from the start instead of a pseudo-terminal of the
  // bed's own; such a tty number may be added again after a Remove.
  bool Add(const Bridge& bridge, const std::string& terminal, std::string& error);
  // Takes the bridge, its tty and its by-id link away, with a "remove"
  // uevent for each device, children first; false with a reason. A bridge
  // whose tty node was the bed's own needs another tty number when added
  // again: umockdev keeps the node's name.
  bool Remove(const Bridge& bridge, std::string& error);

  // The mocked /dev/ttyUSBn leads to this terminal instead of the test bed's
  // own (e.g. one that kq-unit-sim serves); false with a reason. Its ioctls
  // still go to umockdev's emulation, which cannot count queued bytes: enough
  // for finding, checking and verifying a unit, not for programming one.
  bool ServeFrom(int tty, const std::string& terminal, std::string& error);

  // The unit's end of the bed's own /dev/ttyUSBn (owned by the bed); -1 when
  // there is none.
  int UnitSide(int tty) const;

  UMockdevTestbed* Get() const { return testbed_; }
  // The folder that holds the mocked tree.
  std::string RootDir() const;

 private:
  bool AddRecord(const Bridge& bridge, const std::string& terminal, std::string& error);

  UMockdevTestbed* testbed_ = nullptr;
  std::set<int> removedTtys_;  // ttys whose own node umockdev keeps
  std::set<int> servedTtys_;   // ttys whose node leads to a terminal
};

}  // namespace kqtest
