#pragma once
// The units attached to this machine, one per bridge of a unit variant, and
// the choice of one by its serial number.
#include <memory>
#include <string>
#include <vector>

#include "platform/device_registry.h"
#include "platform/usb_bridges.h"
#include "product/unit_variants.h"

namespace kqcli {

struct UnitEntry {
  const UnitVariant* variant = nullptr;
  platform::UsbBridge bridge;
  // What tells the unit apart in the output of several: its serial number;
  // where it has none, or shares it with another bridge, the bus path (else
  // the device node) follows after an "@". Exact bytes, like the serial.
  std::string label;
};

// Gives each unit its label (see UnitEntry) among these units.
void LabelUnits(std::vector<UnitEntry>& units);

// The bridges of the variant, or of both (variant A first) when variant is 0.
// Without systemDevices only the added ports (simulated units) count.
std::vector<UnitEntry> ListUnits(int variant, bool systemDevices);

enum class SerialChoice { Found, NotFound, Duplicate, OtherVariant };

// The unit whose bridge reports exactly these bytes as its serial number.
// Two bridges with it are an error, not a guess. With variant not 0, the
// unit must be of that variant.
SerialChoice ChooseBySerial(const std::vector<UnitEntry>& units, const std::string& serial,
                            int variant, const UnitEntry*& chosen);

// A registry view in which discovery finds this unit's port and no other.
std::unique_ptr<platform::MemoryRegistry> OnlyThisUnit(const UnitEntry& unit);

// The unit that discovery takes for the variant: its lowest port number.
// Null when the variant has none with a port.
const UnitEntry* FirstOfVariant(const std::vector<UnitEntry>& units, int32_t variant);

// --list for people: a header and one line per unit, device strings escaped
// and bounded; "-" where a field is missing.
std::string ListText(const std::vector<UnitEntry>& units);

// Rows of cells (the first the header) as columns two blanks apart; the
// cells are already made safe for a terminal.
std::string TableText(const std::vector<std::vector<std::string>>& rows);

// The serial numbers, each escaped, separated by ", " (an empty one as "").
std::string SerialNumbersText(const std::vector<UnitEntry>& units);

}  // namespace kqcli
