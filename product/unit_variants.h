#pragma once
// The unit variants: the one table that discovery, the engine, the front ends
// and the simulated unit read. The carried image of each variant is joined to
// this table in images/images.h.
#include <cstdint>
#include <string_view>
#include <vector>

#include "product/usb_ids.h"

// UnitType: which bridge a port belongs to.
enum UnitType : int32_t { UnitBridge = 1, UnitFerro = 2, UnitLumen = 3 };

struct UnitVariant {
  UnitType type;
  char letter;            // 'A', 'B'
  const char* name;       // as the window shows it
  const char* option;     // the word that names it on a command line
  uint16_t productId;     // of its bridge, under UNIT_VID
  const char* tagMarker;  // the part of its image's tag that names the design
};

inline constexpr UnitVariant kVariantFerro{UnitFerro, 'A', "KQ Ferro", "ferro", 0x0005, "_FRR8"};
inline constexpr UnitVariant kVariantLumen{UnitLumen, 'B', "KQ Lumen", "lumen", 0x0006, "_LMN8"};

// Variant A first: where both answer, A is the one worked on.
inline constexpr const UnitVariant* kUnitVariants[] = {&kVariantFerro, &kVariantLumen};

// The variant of a unit type; null for any type that is no variant.
constexpr const UnitVariant* FindUnitVariant(int32_t type) {
  for (const UnitVariant* variant : kUnitVariants) {
    if (variant->type == type) return variant;
  }
  return nullptr;
}

// The variant an option word names, in any case of its ASCII letters
// ("ferro", "Ferro", "LUMEN"); null for any other word.
const UnitVariant* FindUnitVariantByOption(std::string_view option);

// The variant whose bridge has these identifiers; null for any other bridge.
constexpr const UnitVariant* FindUnitVariantByIds(uint16_t vid, uint16_t pid) {
  for (const UnitVariant* variant : kUnitVariants) {
    if (vid == UNIT_VID && pid == variant->productId) return variant;
  }
  return nullptr;
}
