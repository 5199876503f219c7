#pragma once
// One run of the console program: choose the variant, store Start, drive the
// engine from stop to stop, and turn where it stopped into the exit status.
#include "cli/options.h"

namespace kqcli {

constexpr int kExitOk = 0;        // verified, or stopped at a verification offer
constexpr int kExitError = 1;     // an error line, or this run's programming did not verify
constexpr int kExitNotTaken = 2;  // stopped at a programming offer
constexpr int kExitUsage = 64;

// Runs the update that options describe, writing the log to standard output.
int RunUpdate(const Options& options);

}  // namespace kqcli
