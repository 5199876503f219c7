/*
 * Puts the end of a run into words: the result, the phase, and a short reason for people. The
 * functions keep no state and work from the end or phase given. The reason is chosen by
 * interruption first and status second, and the wording for a removed unit is made here too, so
 * that ReasonText can tell when the incomplete flash has already been mentioned.
 */
#include "cli/job/unit_end.h"

#include "engine/CUSB_Flash.h"
#include "platform/terminal_text.h"

namespace kqcli {
namespace {

// What "during ..." says of a phase.
const char* DuringWords(UpdatePhase phase) {
  switch (phase) {
    case UpdatePhase::Erase: return "erase";
    case UpdatePhase::Program: return "programming";
    case UpdatePhase::Verify: return "verification";
    default: return "the check";
  }
}

}  // namespace

const char* ResultWord(const UnitEnd& end) {
  // Asked before the status, because an interrupted end carries the process's status, which says
  // nothing of the unit.
  if (end.interrupted) return "interrupted";
  switch (end.status) {
    case kExitVerified: return "verified";
    case kExitNotTaken: return "programming_needed";
    case kExitBuildCurrent: return "build_current";
    default: return "failed";
  }
}

const char* PhaseWord(UpdatePhase phase) {
  switch (phase) {
    case UpdatePhase::None: return "none";
    case UpdatePhase::Check: return "check";
    case UpdatePhase::Erase: return "erase";
    case UpdatePhase::Program: return "program";
    case UpdatePhase::Verify: return "verify";
  }
  return "none";
}

bool WritesFlash(UpdatePhase phase) { return phase == UpdatePhase::Erase || phase == UpdatePhase::Program; }

std::string RemovedText(UpdatePhase phase) {
  return std::string("removed during ") + DuringWords(phase) + (WritesFlash(phase) ? ": the flash is incomplete" : "");
}

std::string ReasonText(const UnitEnd& end, size_t maxCharacters) {
  if (end.interrupted) {
    return end.flashIncomplete ? std::string("interrupted during ") + DuringWords(end.phase) + ": the flash is incomplete"
                               : "interrupted";
  }
  const UpdateOutcome& outcome = end.outcome;
  switch (end.status) {
    case kExitVerified:
      return "";
    case kExitBuildCurrent:
      return "--check: build " + std::to_string(outcome.build) + " is current, flash not read";
    case kExitNotTaken:
      // With a build read that is not the expected one, say 7, the text is "build 7 is not", the
      // carried build, and "programming not taken"; otherwise the image comparison is named.
      if (outcome.buildRead && !outcome.buildExpected) {
        return "build " + std::to_string(outcome.build) + " is not " + std::to_string(kCarriedBuild) +
               ": programming not taken";
      }
      return "flash differs from the image: programming not taken";
    default:
      break;
  }
  std::string reason = end.error.empty() ? "failed" : end.ErrorWords();
  if (end.flashIncomplete && !end.removed) reason = "flash incomplete: " + reason;  // a removal says it
  // Only this failure text is cut to maxCharacters; the returns above give theirs whole.
  return platform::TerminalText(reason, maxCharacters);
}

}  // namespace kqcli
