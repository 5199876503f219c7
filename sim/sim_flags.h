#pragma once
// The command line of kq-unit-sim.
#include <string>
#include <vector>

#include "sim/sim_unit.h"

namespace kqsim {

struct SimCommandLine {
  Options options;
  bool help = false;
};

// False with a one-line reason on a flag that is unknown, lacks its value or
// has a bad one. Values follow their flag as the next argument or after "=".
bool ParseSimFlags(const std::vector<std::string>& args, SimCommandLine* line, std::string* error);

// The text of --help.
const char* SimUsage();

}  // namespace kqsim
