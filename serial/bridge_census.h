#pragma once
// What discovery can see of USB serial bridges, for telling an operator why
// no unit was found: the bridges of the units looked for, and how many
// bridges of other kinds are attached.
#include <cstdint>
#include <vector>

struct BridgeCensus {
  uint32_t unitBridges = 0;             // with a looked-for unit's identifiers and a port
  uint32_t unitBridgesWithoutPort = 0;  // with those identifiers but no port (driver not bound)
  uint32_t otherBridges = 0;            // with other identifiers, and a port
};

// Counts the device instances of the current registry view; unitTypes are
// the unit types looked for.
BridgeCensus CountBridges(const std::vector<int32_t>& unitTypes);
