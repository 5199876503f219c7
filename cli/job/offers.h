#pragma once
// One unit's update from "Start" to its end, as the console program drives
// it: each offer is answered by the rules, and where the run stops becomes
// its exit status. Besides the engine's log it writes nothing: what standard
// error should say goes to the caller's notice function, so that a caller
// that runs several units (an engine, a driver and a thread each) can mark
// or collect it.
#include <functional>
#include <string>

#include "cli/job/unit_end.h"
#include "cli/plan/unit_rules.h"
#include "engine/CUSB_Flash.h"
#include "engine/console_driver.h"

namespace kqcli {

// What the drive asks of its caller on the way.
struct OfferCalls {
  std::function<bool()> ask;  // with Programming::Ask: true to program
  std::function<void(const std::string& line)> notice;  // one line for standard error, no line feed
};

// Stores "Start" (the variant already selected) and drives the engine from
// stop to stop until the run ends; the link is closed on return. The end
// holds the engine's outcome, the status and, with status 1, the log's
// error line or, where the run stopped on its own (a refusal, a read of the
// flash's tag words that failed, its own programming that did not verify),
// the reason; the job fills in the rest.
UnitEnd DriveOffers(CZELKflash& engine, ConsoleDriver& driver, const UnitRules& rules, const OfferCalls& calls);

}  // namespace kqcli
