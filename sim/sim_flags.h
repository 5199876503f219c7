#pragma once
// The command line of kq-unit-sim.
#include <string>
#include <vector>

#include "sim/sim_unit.h"

namespace kqsim {

struct SimCommandLine {
  Options options;
  int units = 1;  // simulated units served, each on a terminal of its own
  bool help = false;
};

// False with a one-line reason on a flag that is unknown, lacks its value or
// has a bad one. Values follow their flag as the next argument or after "=".
bool ParseSimFlags(const std::vector<std::string>& args, SimCommandLine* line, std::string* error);

// The options of unit n (from 1) of line.units: with several units, a state
// file and an exchange log named FILE are FILE.n each.
Options UnitOptions(const SimCommandLine& line, int n);

// The text of --help.
const char* SimUsage();

}  // namespace kqsim
