#pragma once
// The console program's exit statuses; --help explains each to the user.
// A script may trust 0: it is given only when this run read the whole flash
// back and found it equal to the carried image.
namespace kqcli {

constexpr int kExitVerified = 0;      // the flash equals the carried image, read back in this run
constexpr int kExitError = 1;         // an error, a refusal, or this run's own programming did not verify
constexpr int kExitNotTaken = 2;      // programming is needed and was not taken
constexpr int kExitBuildCurrent = 3;  // --check: the expected build runs; the flash was not read
constexpr int kExitUsage = 64;        // a bad command line: no unit was touched
// Ended from outside: 128 + the signal's number on Linux (SIGHUP, SIGINT,
// SIGTERM), the same values for the like requests on Windows.
constexpr int kExitHangUp = 129;
constexpr int kExitInterrupted = 130;
constexpr int kExitTerminated = 143;

}  // namespace kqcli
