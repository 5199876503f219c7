#pragma once
// The USB identifiers of the units' bridges.
#include <cstdint>

#ifndef KQ_UNIT_VID_VALUE
#define KQ_UNIT_VID_VALUE 0x1A4B
#endif

// Vendor identifier of the units' bridges (both variants); the build sets it
// (the CMake cache variable KQ_UNIT_VID). Each variant's product identifier is
// in its row of the variant table.
constexpr uint16_t UNIT_VID = KQ_UNIT_VID_VALUE;

// A bridge with its maker's own identifiers (unit type 1).
constexpr uint16_t kBridgeVid = 0x10C4;
constexpr uint16_t kBridgePid = 0xEA60;
