#pragma once
// The rules a plan sets for each unit of a run: where it stops, what it
// does where programming is offered, and what a command that finishes it
// repeats of this run.
#include <string>
#include <vector>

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
  // The run's options that a finishing command repeats (--log FILE,
  // --retry N, --records FILE, --station-name NAME), names and values in
  // order: the run that finishes a unit keeps the trail of the one that
  // left it. A connection string is not among them: it may hold a password.
  std::vector<std::string> carried;
};

}  // namespace kqcli
