#pragma once
// USB identifiers of the bridges the programmer talks to.
#include <cstdint>

#ifndef KQ_UNIT_VID_VALUE
#define KQ_UNIT_VID_VALUE 0x1A4B
#endif

// Vendor identifier of the units' bridges (both variants).
constexpr uint16_t UNIT_VID = KQ_UNIT_VID_VALUE;

// A bridge with its maker's own identifiers (unit type 1).
constexpr uint16_t kBridgeVid = 0x10C4;
constexpr uint16_t kBridgePid = 0xEA60;
constexpr uint16_t kFerroPid = 0x0005;  // unit type 2, variant A
constexpr uint16_t kLumenPid = 0x0006;  // unit type 3, variant B

// UnitType: which bridge a port belongs to.
enum UnitType : int32_t { UnitBridge = 1, UnitFerro = 2, UnitLumen = 3 };
