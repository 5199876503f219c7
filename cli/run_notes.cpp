#include "cli/run_notes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/network_notes.h"
#include "cli/permission_hint.h"
#include "platform/device_holders.h"
#include "platform/network_port_name.h"
#include "platform/terminal_text.h"
#include "product/unit_variants.h"
#include "product/variant_choice.h"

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
    case EINVAL:
      return "cannot use " + device + ": it will not take the line 230400 bit/s, 8 data bits, no "
             "parity, one stop bit";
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
  if (platform::IsNetworkPortName(outcome.device)) {
    return kPrefix + NetworkOpenReason(outcome.osError, outcome.device) + "\n";
  }
  if (outcome.osError == EACCES || outcome.osError == EPERM) {
    return PermissionHint(outcome.device, UdevRuleInstalled(UdevRuleFolders()));
  }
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

std::string NoUnitText(int variant) {
  std::vector<int32_t> lookedFor;
  for (const UnitVariant* entry : UnitVariantsLookedFor(VariantChoice::OfType(variant))) {
    lookedFor.push_back(entry->type);
  }
  return NoUnitNote(lookedFor, CountBridges(lookedFor));
}

std::string IncompleteFlashNote(const UnitRunEnd& end) {
  if (!end.flashIncomplete) return "";
  const char* doing = end.phase == UpdatePhase::Erase ? "erased" : "programmed";
  const std::string what = end.interrupted ? "interrupted while"
                           : end.removed   ? "unplugged while"
                                           : "the update failed while";
  const std::string note = kPrefix + what + " the unit's flash was being " + doing +
                           ": the flash is now incomplete, and the unit will not start from it after a power "
                           "cycle. Keep the unit powered and ";
  // A station's unit is finished where it stands.
  if (!end.finishAction.empty()) return note + end.finishAction + "\n";
  return note + "finish the update with:\n    " + platform::TerminalText(end.finishCommand) + "\n";
}

std::string EndNote(const UnitRunEnd& end, int variant) {
  std::string note = OpenFailureNote(end.outcome);
  if (note.empty() && FoundNoUnit(end.outcome)) note = NoUnitText(variant);
  return note + IncompleteFlashNote(end);
}

}  // namespace kqcli
