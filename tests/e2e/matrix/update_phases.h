#pragma once
// The phases of a whole update of a blank unit, found in the exchange log
// of a clean one, each with the frames a fault can be aimed at: the link
// test (its tenth cycle), the build read, the tag read (a run on a named
// port reads the tag words before it erases), register 35, the third sector
// erase, the first, middle and last write block and verify block. The
// frame numbers are those of every run that does the same: the simulated
// unit counts them for its fault flags, and their first bytes place a fault
// in the bytes a network line carries.
#include <cstdint>
#include <string>
#include <vector>

#include "exchange_log.h"

namespace matrix {

struct Target {
  const char* what;  // which frame of the phase
  e2e::Spot spot;
};

struct Phase {
  std::string name;
  std::vector<Target> targets;  // the first is the one a selection uses
  uint32_t command = 0;         // its mailbox command (number), 0 for the link test
  uint32_t cycle = 0;           // its link-test cycle, 0 for the others
};

// False with a reason when the log lacks a phase every update has.
bool FindPhases(const e2e::ExchangeLog& log, std::vector<Phase>* phases, std::string* error);

// The phase of that name; nullptr when there is none.
const Phase* PhaseNamed(const std::vector<Phase>& phases, const std::string& name);

}  // namespace matrix
