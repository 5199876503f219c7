#include "cli/unit_run.h"

#include "product/unit_variants.h"

namespace kqcli {
namespace {

constexpr int kGoOn = -1;
// How the engine ends the line of a step that fails, before its error line.
constexpr char kErrorMark[] = "ERROR ";

void Notice(const RunCalls& calls, const std::string& line) {
  if (calls.notice) calls.notice(line);
}

std::string Describe(int32_t unitType) {
  const UnitVariant* variant = FindUnitVariant(unitType);
  if (variant == nullptr) return "unknown";
  return std::string(variant->name) + " (variant " + variant->letter + ")";
}

// Before a unit on a port named by hand is erased: its flash must not end in
// the other variant's image, whose USB identifiers would have told it apart.
// Empty when the erase may go ahead, else why not.
std::string WhyNotErase(CZELKflash& engine, const UnitRules& rules, const RunCalls& calls) {
  int32_t found = 0;
  const char* error = "";
  if (!engine.ReadFlashVariant(found, error)) {
    // The log says that the run stopped, as a failing step's log does.
    engine.Print(kErrorMark, Append);
    engine.Print(error, NewLine);
    Notice(calls, std::string("cannot read the unit's flash to tell its variant; nothing was erased: ") + error);
    return error;
  }
  const int32_t selected = engine.UnitTypeSelected();
  if (found == 0 || found == selected) return "";  // blank, half written, or this variant's
  const std::string where = engine.Port()->Device().Path();
  const std::string holds = "the unit on " + where + " holds the " + Describe(found) + " image";
  if (rules.force) {
    Notice(calls, "--force: " + holds + "; programming it with the " + Describe(selected) + " image as asked");
    return "";
  }
  const UnitVariant* other = FindUnitVariant(found);
  const std::string refusal = holds + ", not " + Describe(selected) + " as --variant says; nothing was erased";
  Notice(calls, refusal + ". Give --variant " + other->option + ", or add --force to program the " +
                    Describe(selected) + " image anyway");
  return refusal;
}

std::string NotTakenLine(const UpdateOutcome& outcome, bool check) {
  std::string why = outcome.buildRead && !outcome.buildExpected
                        ? "the unit runs build " + std::to_string(outcome.build) + ", not the expected one"
                        : "the unit's flash differs from the carried image";
  return why + ": it needs programming, which this run did not do (" +
         (check ? "--check" : "run with --yes to program it") + ")";
}

// The exit status where the run ends at this stop, or kGoOn for "Continue".
int AtStop(CZELKflash& engine, const UnitRules& rules, const RunCalls& calls, UnitResult& result) {
  const UpdateOutcome& outcome = result.outcome;
  switch (outcome.result) {
    case UpdateResult::Verified:
      return kExitVerified;
    case UpdateResult::VerificationOffered:
      if (!rules.stopAtFirstOffer) return kGoOn;
      Notice(calls, "the unit runs the expected build; its flash was not read (--check)");
      return kExitBuildCurrent;
    case UpdateResult::ProgrammingOffered:
      // A run programs at most once: this offer means its own image did not verify.
      if (outcome.programmed) {
        result.error = "the flash did not verify after programming";
        Notice(calls, result.error + ": keep the unit powered and run again");
        return kExitError;
      }
      if (rules.stopAtFirstOffer || rules.programming == Programming::Decline) {
        Notice(calls, NotTakenLine(outcome, rules.stopAtFirstOffer));
        return kExitNotTaken;
      }
      if (rules.checkFlashVariant) {
        result.error = WhyNotErase(engine, rules, calls);
        if (!result.error.empty()) return kExitError;
      }
      if (rules.programming == Programming::Ask && !(calls.ask && calls.ask())) {
        Notice(calls, NotTakenLine(outcome, false));
        return kExitNotTaken;
      }
      return kGoOn;
    default:
      result.error = outcome.errorText;
      return kExitError;
  }
}

}  // namespace

UnitResult RunUnit(CZELKflash& engine, ConsoleDriver& driver, const UnitRules& rules, const RunCalls& calls) {
  UnitResult result;
  engine.SetCommand(Start);
  for (;;) {
    // False only when the caller asked the driver to stop.
    if (!driver.RunUntilIdle(engine, nullptr)) {
      result.outcome = engine.Outcome();
      return result;
    }
    result.outcome = engine.Outcome();
    result.exitStatus = AtStop(engine, rules, calls, result);
    if (result.exitStatus != kGoOn) break;
    engine.SetCommand(Continue);
  }
  const UpdateResult stop = result.outcome.result;
  if (stop == UpdateResult::VerificationOffered || stop == UpdateResult::ProgrammingOffered) {
    engine.SetCommand(Finish);  // the engine waits with the link open: close it
    driver.RunUntilIdle(engine, nullptr);
  }
  return result;
}

}  // namespace kqcli
