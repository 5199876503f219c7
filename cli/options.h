#pragma once
// The console program's command line.
#include <string>

namespace kqcli {

// What to do where the engine offers verification or programming.
enum class Offer { Ask, Yes, Check };

struct Options {
  int variant = 0;   // a UnitType, or 0: probe both (A wins)
  std::string port;  // device node to use instead of discovery (needs a variant)
  Offer offer = Offer::Ask;
  bool simulate = false;
  bool trace = false;
  bool help = false;
  bool version = false;
};

// Fills options from argv[1..argc-1]. On a usage error returns false with a
// one-line reason in error; nothing else has been touched by then.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);

// The --help text, ending in a line feed.
const char* HelpText();

// The --version line, ending in a line feed.
std::string VersionText();

}  // namespace kqcli
