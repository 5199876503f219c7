#include "cli/run_notes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/permission_hint.h"
#include "platform/device_holders.h"
#include "platform/unit_variants.h"

namespace kqcli {
namespace {

const char kPrefix[] = "kq-flash-cli: ";

std::string UsbId(uint16_t vid, uint16_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x:%04x", vid, pid);
  return text;
}

std::string Holders(const std::string& device) {
  const std::vector<platform::DeviceHolder> holders = platform::FindDeviceHolders(device);
  if (holders.empty()) return " (which one cannot be seen without root rights)";
  std::string text = ": ";
  for (size_t i = 0; i < holders.size(); ++i) {
    if (i > 0) text += ", ";
    text += holders[i].name + " (pid " + std::to_string(holders[i].pid) + ")";
  }
  return text;
}

std::string Reason(int error, const std::string& device) {
  switch (error) {
    case ENOENT:
      return "cannot open " + device + ": there is no such device (is the unit plugged in, and "
             "the name right?)";
    case EISDIR:
      return "cannot open " + device + ": it is a directory, not a serial device";
    case ENOTTY:
      return "cannot use " + device + ": it is not a serial device (not a terminal)";
    case EBUSY:
    case EWOULDBLOCK:
      return device + " is in use by another program" + Holders(device);
    default:
      return "cannot open " + device + ": " + std::strerror(error);
  }
}

}  // namespace

std::string OpenFailureNote(const UpdateOutcome& outcome) {
  if (outcome.result != UpdateResult::Failed || outcome.layer != FailedLayer::SerialOpen ||
      outcome.osError == 0 || outcome.device.empty()) {
    return "";
  }
  if (outcome.osError == EACCES || outcome.osError == EPERM) return PermissionHint(outcome.device);
  return kPrefix + Reason(outcome.osError, outcome.device) + "\n";
}

bool FoundNoUnit(const UpdateOutcome& outcome) {
  return outcome.result == UpdateResult::Failed && outcome.layer == FailedLayer::SerialOpen &&
         outcome.device.empty();
}

std::string NoUnitNote(const std::vector<int32_t>& lookedFor, const BridgeCensus& census) {
  std::string ids;
  for (int32_t type : lookedFor) {
    const UnitVariant* variant = FindUnitVariant(type);
    if (variant == nullptr) continue;
    if (!ids.empty()) ids += " or ";
    ids += UsbId(UNIT_VID, variant->productId) + " (" + variant->name + ")";
  }
  std::string text = kPrefix + std::string("no KQ unit found: no USB device with the identifiers ") +
                     ids + " offers a serial port; USB serial bridges of other kinds attached: " +
                     std::to_string(census.otherBridges) + "\n";
  if (census.unitBridgesWithoutPort > 0) {
    text += kPrefix + std::string("a unit's bridge is attached, but without a serial port: its "
                                  "driver is not bound (see the kernel's messages, dmesg)\n");
  }
  text += kPrefix + std::string("check that the unit is switched on and its USB cable is "
                                "plugged in; a unit on another serial device is named with "
                                "--variant and --port\n");
  return text;
}

std::string InterruptionNote(const UpdateOutcome& outcome, const UpdateProgress& progress,
                             const Options& options) {
  if (outcome.result != UpdateResult::Running) return "";
  const char* doing = progress.phase == UpdatePhase::Erase     ? "erased"
                      : progress.phase == UpdatePhase::Program ? "programmed"
                                                               : nullptr;
  if (doing == nullptr) return "";
  return kPrefix + std::string("interrupted while the unit's flash was being ") + doing +
         ": the flash is now incomplete, and the unit will not start from it after a power "
         "cycle. Keep the unit powered and finish the update with:\n    " +
         FinishCommand(options, outcome.unitType) + "\n";
}

std::string FinishCommand(const Options& options, int32_t unitType) {
  const UnitVariant* variant = FindUnitVariant(unitType);
  std::string command = "kq-flash-cli";
  if (options.simulate) command += " --simulate";
  if (variant != nullptr) command += std::string(" --variant ") + variant->option;
  if (!options.port.empty()) command += " --port " + ShellWord(options.port);
  if (options.force) command += " --force";
  return command + " --yes";
}

std::string ShellWord(const std::string& word) {
  static const char kPlain[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._+-:,=@%";
  if (!word.empty() && word.find_first_not_of(kPlain) == std::string::npos) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace kqcli
