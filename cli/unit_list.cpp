/*
 * Lists the attached units, labels them, picks one by serial or port, and lays the list out as
 * text. ListUnits gathers the bridges of each variant and labels them together; the choosing
 * functions return pointers into the caller's vector, which must stay alive and unchanged while
 * they are used. Widths are counted in characters after the text has been made fit for a terminal,
 * so the columns line up.
 */
#include "cli/unit_list.h"

#include <algorithm>

#include "platform/registry_layout.h"
#include "platform/terminal_text.h"
#include "product/variant_choice.h"

namespace kqcli {
namespace {

// Display bounds: a serial number or a bus path longer than this is cut with
// a mark; the data keeps every byte.
constexpr size_t kSerialColumns = 40;
constexpr size_t kPathColumns = 80;

}  // namespace

// A serial alone is the label if no other unit has it. Two units with serial 0001 on bus paths 1-2
// and 1-3 become "0001@1-2" and "0001@1-3"; one without a serial becomes "@1-2". The count
// includes the unit itself, hence more than 1.
void LabelUnits(std::vector<UnitEntry>& units) {
  for (UnitEntry& unit : units) {
    const std::string& serial = unit.bridge.serial;
    const bool shared = std::count_if(units.begin(), units.end(), [&](const UnitEntry& other) {
                          return other.bridge.serial == serial;
                        }) > 1;
    unit.label = serial;
    if (!serial.empty() && !shared) continue;
    const std::string& where = unit.bridge.busPath.empty() ? unit.bridge.devicePath : unit.bridge.busPath;
    unit.label += "@" + where;
  }
}

namespace {

// Characters a terminal shows for UTF-8 text (escapes are ASCII).
size_t Columns(const std::string& shown) {
  // Skips UTF-8 continuation bytes (binary 10xxxxxx): "é" is C3 A9, of which only C3 counts, so it
  // takes one column.
  return static_cast<size_t>(std::count_if(shown.begin(), shown.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string Field(const std::string& bytes, size_t bound) {
  return bytes.empty() ? "-" : platform::TerminalText(bytes, bound);
}

}  // namespace

std::vector<UnitEntry> ListUnits(int variant, bool systemDevices) {
  std::vector<UnitEntry> units;
  for (const UnitVariant* entry : UnitVariantsLookedFor(VariantChoice::OfType(variant))) {
    for (const platform::UsbBridge& bridge : platform::ListUsbBridges(UNIT_VID, entry->productId, systemDevices)) {
      units.push_back(UnitEntry{entry, bridge, std::string()});
    }
  }
  // Done once all variants are in, since two units of different variants may share a serial.
  LabelUnits(units);
  return units;
}

// The variant is checked last, so a serial on two units is a Duplicate even if their variants
// differ. chosen is also set for Duplicate (the first match) and OtherVariant, so go by the
// result, not the pointer.
SerialChoice ChooseBySerial(const std::vector<UnitEntry>& units, const std::string& serial,
                            int variant, const UnitEntry*& chosen) {
  chosen = nullptr;
  for (const UnitEntry& unit : units) {
    if (unit.bridge.serial != serial) continue;
    if (chosen != nullptr) return SerialChoice::Duplicate;
    chosen = &unit;
  }
  if (chosen == nullptr) return SerialChoice::NotFound;
  if (variant != 0 && chosen->variant->type != variant) return SerialChoice::OtherVariant;
  return SerialChoice::Found;
}

// The view holds one instance, told apart by its port number alone. unit.variant must not be null.
std::unique_ptr<platform::MemoryRegistry> OnlyThisUnit(const UnitEntry& unit) {
  auto view = std::make_unique<platform::MemoryRegistry>();
  platform::AddInstance(*view, UNIT_VID, unit.variant->productId, "unit", unit.bridge.portNumber);
  return view;
}

// Units with port number 0 are passed over; of ports 5 and 3 the unit on 3 is taken. Null when
// none fits.
const UnitEntry* FirstOfVariant(const std::vector<UnitEntry>& units, int32_t variant) {
  const UnitEntry* first = nullptr;
  for (const UnitEntry& unit : units) {
    if (unit.variant->type != variant || unit.bridge.portNumber == 0) continue;
    if (first == nullptr || unit.bridge.portNumber < first->bridge.portNumber) first = &unit;
  }
  return first;
}

std::string ListText(const std::vector<UnitEntry>& units) {
  std::vector<std::vector<std::string>> rows = {{"variant", "device", "serial", "usb", "by-id"}};
  for (const UnitEntry& unit : units) {
    const platform::UsbBridge& b = unit.bridge;
    rows.push_back({unit.variant->name, Field(b.devicePath, kPathColumns), Field(b.serial, kSerialColumns),
                    Field(b.busPath, kSerialColumns), Field(b.byIdLink, kPathColumns)});
  }
  return TableText(rows);
}

// Needs at least one row, and no row longer than the first, which sets the number of columns;
// ListText meets this with its heading row.
std::string TableText(const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], Columns(row[i]));
  }
  std::string text;
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      text += row[i];
      // Pads to the column's width plus a gap of two: "ab" in a column 5 wide gets 5 - 2 + 2 = 5
      // blanks.
      if (i + 1 < row.size()) text += std::string(widths[i] - Columns(row[i]) + 2, ' ');
    }
    // An empty last cell leaves no blanks behind.
    while (!text.empty() && text.back() == ' ') text.pop_back();
    text += '\n';
  }
  return text;
}

std::string SerialNumbersText(const std::vector<UnitEntry>& units) {
  std::string text;
  for (const UnitEntry& unit : units) {
    if (!text.empty()) text += ", ";
    // An empty serial shows as a pair of quotes, so it does not vanish between the commas.
    text += unit.bridge.serial.empty() ? "\"\"" : platform::TerminalText(unit.bridge.serial, kSerialColumns);
  }
  return text;
}

}  // namespace kqcli
