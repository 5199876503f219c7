#pragma once
// The console program's command line read by its option table: the options
// it gives, the --help text and the --version line.
#include <string>

#include "cli/plan/options.h"

namespace kqcli {

// Fills options from argv[1..argc-1]. On a usage error (an unknown or
// repeated option, a bad value, a combination that makes no sense) returns
// false with a one-line reason in error; nothing else has been touched by then.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);

// The --help text, ending in a line feed.
const char* HelpText();

// The --version line, ending in a line feed.
std::string VersionText();

}  // namespace kqcli
