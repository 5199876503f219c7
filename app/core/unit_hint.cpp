#include "app/core/unit_hint.h"

#include <cerrno>
#include <cstring>

namespace {

std::vector<std::string> OpenFailureLines(const UpdateOutcome& outcome, bool anyUnitFound, HintSystem system) {
  const int error = outcome.osError;
  if (error == EACCES || error == EPERM) {
    return {"",
            "  > The unit is there, but this user may not open its port " + outcome.device + ":",
            "  > install the udev rule 60-kq-flash.rules (see the README), then",
            "  > unplug the unit and plug it in again."};
  }
  if (error == EBUSY || error == EWOULDBLOCK) {
    return {"", "  > The unit's port " + outcome.device + " is in use by another program:",
            "  > close that program, then press Start again."};
  }
  if (error != 0) {
    return {"", "  > The unit's port " + outcome.device + " could not be opened (" + std::strerror(error) + ").",
            "  > Unplug the unit, plug it in again and press Start."};
  }
  // A unit of the other variant answered: its selector is offered now.
  if (anyUnitFound) return {};
  return NoUnitLines(system);
}

// A failure while the flash was erased or written leaves it as incomplete as
// an interruption would; the unit must not be switched off before it is
// programmed again.
std::vector<std::string> IncompleteFlashLines(const UpdateProgress& progress) {
  const char* doing = progress.phase == UpdatePhase::Erase     ? "erased"
                      : progress.phase == UpdatePhase::Program ? "programmed"
                                                               : nullptr;
  if (doing == nullptr) return {};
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
      "  > open it: install the udev rule 60-kq-flash.rules (see the README),",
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

std::vector<std::string> WhatToCheck(const UpdateOutcome& outcome, const UpdateProgress& progress,
                                     bool anyUnitFound, HintSystem system) {
  if (outcome.result != UpdateResult::Failed) return {};
  if (outcome.layer == FailedLayer::SerialOpen) return OpenFailureLines(outcome, anyUnitFound, system);
  return IncompleteFlashLines(progress);
}
