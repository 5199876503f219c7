#pragma once
// One unit's update from "Start" to its end, as the console program drives
// it: each offer is answered by the rules, and where the run stops becomes
// its exit status. Besides the engine's log it writes nothing: what standard
// error should say goes to the caller's notice function, so that a caller
// that runs several units (an engine, a driver and a thread each) can mark
// or collect it.
#include <functional>
#include <string>

#include "cli/job/exit_status.h"
#include "engine/CUSB_Flash.h"
#include "engine/console_driver.h"

namespace kqcli {

// What the run does where programming is offered.
enum class Programming { Take, Ask, Decline };

// The rules of a run, the same for every unit of it.
struct UnitRules {
  // Stop at the first offer (--check). Otherwise verification, which only
  // reads, is always taken.
  bool stopAtFirstOffer = false;
  Programming programming = Programming::Decline;
  // The port was named by hand rather than found by the variant's USB
  // identifiers: before anything is erased, the flash's tag must not be the
  // other variant's, unless force.
  bool checkFlashVariant = false;
  bool force = false;
  // A run that failed on the line (engine outcome cause Line) runs again
  // from "Start" with a new engine, this many times at most.
  int retries = 0;
};

// What a run asks of its caller on the way.
struct RunCalls {
  std::function<bool()> ask;  // with Programming::Ask: true to program
  std::function<void(const std::string& line)> notice;  // one line for standard error, no line feed
};

struct UnitResult {
  UpdateOutcome outcome;  // as the engine left it
  int exitStatus = kExitError;
  // With exitStatus 1: the log's error line, or where the run stopped on its
  // own (a refusal, a read of the flash's tag words that failed, its own
  // programming that did not verify), the reason.
  std::string error;
};

// Stores "Start" (the variant already selected) and drives the engine from
// stop to stop until the run ends; the link is closed on return.
UnitResult RunUnit(CZELKflash& engine, ConsoleDriver& driver, const UnitRules& rules, const RunCalls& calls);

}  // namespace kqcli
