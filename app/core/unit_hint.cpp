#include "app/core/unit_hint.h"

#include <cstring>

#include "diagnosis/system_facts.h"
#include "diagnosis/udev_rule.h"

namespace {

using diagnosis::Diagnosis;
using diagnosis::Kind;

std::vector<std::string> OtherOpenLines(const Diagnosis& d) {
  return {"", "  > The unit's port " + d.device + " could not be opened (" + std::strerror(d.osError) + ").",
          "  > Unplug the unit, plug it in again and press Start."};
}

// The window opens only the ports discovery found, so the port is the unit's.
std::vector<std::string> OpenFailureLines(const Diagnosis& d) {
  const std::string port = "  > The unit is there, but this user may not open its port " + d.device + ":";
  if (d.kind == Kind::Permission && d.seen.ruleCovers) {
    const std::string rule = diagnosis::kUdevRuleName;
    return {"", port, "  > install the udev rule " + rule + " (see the README), then",
            "  > unplug the unit and plug it in again."};
  }
  if (d.kind == Kind::Permission) {
    return {"", port, "  > check the device's owner, group and mode, then press Start again."};
  }
  if (d.kind == Kind::InUse) {
    return {"", "  > The unit's port " + d.device + " is in use by another program:",
            "  > close that program, then press Start again."};
  }
  return OtherOpenLines(d);
}

// A failure while the flash was erased or written leaves it as incomplete as
// an interruption would; the unit must not be switched off before it is
// programmed again.
std::vector<std::string> IncompleteFlashLines(const Diagnosis& d) {
  const char* doing = d.phase == UpdatePhase::Erase ? "erased" : "programmed";
  return {"",
          std::string("  > The update stopped while the flash was being ") + doing + ": the flash",
          "  > is now incomplete, and the unit will not start from it after a",
          "  > power cycle. Keep the unit powered and press Start again to",
          "  > finish the update."};
}

}  // namespace

const std::vector<std::string>& NoUnitLines(HintSystem system) {
  static const std::vector<std::string> onLinux = {
      "",
      "  > No unit was found. Check that the unit is switched on and that its",
      "  > USB cable is plugged in. If it is, this user may not be allowed to",
      std::string("  > open it: install the udev rule ") + diagnosis::kUdevRuleName + " (see the README),",
      "  > then unplug the unit and plug it in again.",
  };
  static const std::vector<std::string> onWindows = {
      "",
      "  > No unit was found. Check that the unit is switched on and that its",
      "  > USB cable is plugged in. If it is, check that the Device Manager",
      "  > shows its bridge under \"Ports (COM & LPT)\"; if not, install the",
      "  > bridge's driver, then unplug the unit and plug it in again.",
  };
  return system == HintSystem::Windows ? onWindows : onLinux;
}

std::vector<std::string> WhatToCheck(const Diagnosis& d, HintSystem system) {
  if (diagnosis::IsOpenFailure(d.kind)) return OpenFailureLines(d);
  switch (d.kind) {
    case Kind::NoUnit:
    case Kind::DriverNotBound:
      // Discovery found a port number without a node (a bridge whose driver
      // is not bound): the window names the system's reason.
      if (d.osError != 0) return OtherOpenLines(d);
      // A unit of the other variant answered: its selector is offered now.
      return d.anyUnitFound ? std::vector<std::string>{} : NoUnitLines(system);
    case Kind::FlashIncomplete: return IncompleteFlashLines(d);
    default: return {};
  }
}

std::vector<std::string> WhatToCheck(const UpdateOutcome& outcome, const UpdateProgress& progress,
                                     bool anyUnitFound, HintSystem system) {
  diagnosis::RunLeft left = diagnosis::LeftBy(outcome, progress);
  left.anyUnitFound = anyUnitFound;
  return WhatToCheck(diagnosis::DiagnoseNow(left), system);
}
