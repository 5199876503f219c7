#pragma once
// Finds and opens the serial port of a unit's USB bridge: the port names
// recorded under the bridge's USB identifiers are parsed, sorted and opened
// in ascending order until the wanted one (counted among those that open).
#include <cstdint>

#include "product/unit_variants.h"
#include "serial/Ccomport.h"

class CSilaVCPport : public CCOMport {
 public:
  static constexpr int MaxPorts = 20;

  CSilaVCPport();
  ~CSilaVCPport() = default;

  int OpenVCP(int32_t unitType, int32_t deviceNumber);
  int GetVidPid(int32_t unitType, uint16_t& vid, uint16_t& pid);
  int FindPorts(uint16_t vid, uint16_t pid, uint32_t& count, int32_t ports[]);

 protected:
  char messageBuffer[512];
};
