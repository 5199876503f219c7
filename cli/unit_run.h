#pragma once
// One unit's update from "Start" to its end, as the console program runs it:
// each offer is answered by the rules, and where the run stops becomes its
// exit status. Besides the engine's log it writes nothing: what standard
// error should say goes to rules.notice, so that a caller that runs several
// units (an engine, a driver and a thread each) can label or collect it.
#include <functional>
#include <string>

#include "cli/exit_status.h"
#include "cli/options.h"
#include "engine/CUSB_Flash.h"
#include "engine/console_driver.h"

namespace kqcli {

// What the run does where programming is offered.
enum class Programming { Take, Ask, Decline };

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
  std::function<bool()> ask;  // with Programming::Ask: true to program
  std::function<void(const std::string& line)> notice;  // one line for standard error, no line feed
};

struct UnitResult {
  UpdateOutcome outcome;  // as the engine left it
  int exitStatus = kExitError;
};

// The rules the command line sets for every unit: --check, --yes, --force,
// and the tag check for ports named by hand. Nobody is asked and nothing is
// noted: a caller that may prompt or write sets ask and notice itself.
UnitRules RulesFromOptions(const Options& options);

// Stores "Start" (the variant already selected) and drives the engine from
// stop to stop until the run ends; the link is closed on return.
UnitResult RunUnit(CZELKflash& engine, ConsoleDriver& driver, const UnitRules& rules);

}  // namespace kqcli
