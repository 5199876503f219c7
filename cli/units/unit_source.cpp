/*
 * Sets up the units a run may work on, lists them, and turns the plan's choice into targets.
 * Prepare must come before List, because it starts the simulated units or enters the named ports
 * that List then finds through ListUnits. Targets only works on the list its caller passes in. The
 * source has to stay alive while its ports are in use, since its destructor removes the named
 * ones. The --usb-path helpers at the end are not called by List or Targets, so that filter is
 * left to the caller.
 */
#include "cli/units/unit_source.h"

#include <algorithm>

#include "platform/port_names.h"
#include "platform/terminal_text.h"

namespace kqcli {
namespace {

// chosen is read for OtherVariant alone, where it must point to the mismatched unit; for the other
// choices it may be null. Found yields an empty text.
std::string SerialNote(SerialChoice choice, const std::string& serial, const std::vector<UnitEntry>& units,
                       const UnitEntry* chosen) {
  const std::string shown = platform::TerminalText(serial, 80);
  switch (choice) {
    case SerialChoice::NotFound:
      return "no unit with the serial number " + shown + " is attached; " +
             (units.empty() ? std::string("no unit is attached")
                            : "the attached units' serial numbers: " + SerialNumbersText(units));
    case SerialChoice::Duplicate:
      return "more than one bridge reports the serial number " + shown +
             "; choose the unit with --variant and --port instead (see --list)";
    case SerialChoice::OtherVariant:
      return "the unit with the serial number " + shown + " is a " + chosen->variant->name +
             ", not the variant that --variant names";
    case SerialChoice::Found:
      break;
  }
  return "";
}

}  // namespace

// The body runs before any member is destroyed, so the named ports leave the registry while
// addedOnly_ still exists.
UnitSource::~UnitSource() {
  for (uint16_t number : namedPorts_) platform::RemovePort(number);
}

bool UnitSource::Prepare(SimulationStarter startSimulation, std::string& error) {
  if (plan_.source == UnitSourceKind::Simulated) {
    std::string why = "there are none on this system";
    // why already holds a reason, so a null starter still gives a complete error line.
    if (startSimulation != nullptr) simulated_ = startSimulation(SimulationRequest{}, why);
    if (!simulated_) error = "cannot start the simulated units: " + why;
    return simulated_ != nullptr;
  }
  if (plan_.source != UnitSourceKind::NamedPorts) return true;
  // Only the named ports are visible, each as a port of the variant's bridge,
  // so that no plugged-in unit can take a named one's place.
  addedOnly_ = std::make_unique<platform::AddedPortsOnly>();
  const UnitVariant* variant = plan_.variant.Variant();
  for (const std::string& port : plan_.ports) {
    // Without a variant there is no product id to enter the port under, so the number stays 0 and
    // is handled like a port that AddPort turned down.
    const uint16_t number = variant != nullptr ? platform::AddPort(port, UNIT_VID, variant->productId, port) : 0;
    if (number == 0) {
      error = "cannot enter the port " + platform::TerminalText(port);
      return false;
    }
    // Each number is kept as soon as it is entered: if the third of three ports fails, the
    // destructor still removes the first two.
    namedPorts_.push_back(number);
  }
  return true;
}

std::vector<UnitEntry> UnitSource::List() const {
  // A serial number names a unit of either variant; --variant, if given, must agree.
  const VariantChoice variant = plan_.serials.empty() ? plan_.variant : VariantChoice::Either();
  std::vector<UnitEntry> units = ListUnits(variant, plan_.source == UnitSourceKind::System);
  if (plan_.source == UnitSourceKind::NamedPorts) {
    for (UnitEntry& unit : units) {
      unit.bridge.serial.clear();  // the port's entry bears its path there
      unit.label = unit.bridge.devicePath;
    }
  }
  return units;
}

// Serial numbers take precedence over --all and over named ports. The one base target carries the
// source's flags into every copy pushed.
bool UnitSource::Targets(const std::vector<UnitEntry>& units, std::vector<UnitTarget>& targets,
                         std::string& note) const {
  UnitTarget base;
  base.namedPort = plan_.source == UnitSourceKind::NamedPorts;
  base.simulated = plan_.source == UnitSourceKind::Simulated;
  targets.clear();
  note.clear();
  if (!plan_.serials.empty()) {
    for (const std::string& serial : plan_.serials) {
      const UnitEntry* chosen = nullptr;
      const SerialChoice choice = ChooseBySerial(units, serial, plan_.variant, chosen);
      if (choice != SerialChoice::Found) {
        note = "kq-flash-cli: " + SerialNote(choice, serial, units, chosen) + "\n";
        // One bad serial number drops the targets already collected, so a run asked for two units
        // never starts with just one of them.
        targets.clear();
        return false;
      }
      base.unit = *chosen;
      targets.push_back(base);
    }
  } else if (plan_.choice == UnitChoice::All || base.namedPort) {
    for (const UnitEntry& unit : units) {
      base.unit = unit;
      targets.push_back(base);
    }
  } else {
    // Discovery chooses among them when the run starts.
    base.variant = plan_.variant;
    // base.unit keeps its null variant, which marks the unit as still undecided; the list goes
    // along so that the unit discovery takes can be looked up in it.
    base.attached = units;
    targets.push_back(base);
  }
  // Can be false here only for --all or named ports with an empty list, since the discovery branch
  // pushes its target even when no unit is attached.
  return !targets.empty();
}

// Paths are compared as whole strings, so "1-2" does not admit "1-2.1".
bool OnAllowedPort(const PlanUnits& plan, const platform::UsbBridge& bridge) {
  return plan.usbPaths.empty() ||
         std::find(plan.usbPaths.begin(), plan.usbPaths.end(), bridge.busPath) != plan.usbPaths.end();
}

std::string SkipReason(const UnitEntry& unit) {
  const std::string where = unit.bridge.busPath.empty() ? "an unknown USB port"
                                                        : "USB port " + platform::TerminalText(unit.bridge.busPath, 40);
  return "on " + where + ", which --usb-path does not name";
}

}  // namespace kqcli
