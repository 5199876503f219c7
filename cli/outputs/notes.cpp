/*
 * Words a diagnosis as text for standard error, choosing the sentences by its kind. The functions
 * differ in where the diagnosis comes from: OpenFailureNote and NoUnitText call DiagnoseNow,
 * others hand Diagnose the facts themselves, and EndNote words the one already stored in the
 * unit's end. NothingFoundNote and IncompleteNote keep the wording the same whichever way it was
 * reached.
 */
#include "cli/outputs/notes.h"

#include "cli/job/unit_cause.h"
#include "diagnosis/sentences.h"
#include "diagnosis/system_facts.h"
#include "platform/terminal_text.h"
#include "product/unit_variants.h"
#include "product/variant_choice.h"

namespace kqcli {
namespace {

using diagnosis::Diagnosis;
using diagnosis::Kind;

const char kPrefix[] = "kq-flash-cli: ";

std::string Line(const std::string& sentence) { return kPrefix + sentence + "\n"; }

std::string NothingFoundNote(const Diagnosis& d) {
  std::string text = Line(diagnosis::NoUnitSentence(d));
  if (d.kind == Kind::DriverNotBound) text += Line(diagnosis::kDriverNotBoundSentence);
  return text + Line("check that the unit is switched on and its USB cable is plugged in; a unit on another "
                     "serial device is named with --variant and --port");
}

// Callers check for Kind::FlashIncomplete first. Line() is not used because the sentence goes on
// after its full stop.
std::string IncompleteNote(const Diagnosis& d, const UnitEnd& end) {
  const std::string note = kPrefix + diagnosis::IncompleteFlashSentence(d) + ". Keep the unit powered and ";
  // A station's unit is finished where it stands.
  if (!end.finishAction.empty()) return note + end.finishAction + "\n";
  // The command stands indented on a line of its own, apart from the prose.
  return note + "finish the update with:\n    " + platform::TerminalLine(end.finishCommand) + "\n";
}

}  // namespace

std::string OpenFailureNote(const UpdateOutcome& outcome) {
  diagnosis::RunLeft left;
  left.outcome = outcome;
  const Diagnosis d = diagnosis::DiagnoseNow(left);
  return diagnosis::IsOpenFailure(d.kind) ? Line(diagnosis::OpenSentence(d)) : "";
}

// Diagnosed from the outcome alone, with empty system facts.
bool FoundNoUnit(const UpdateOutcome& outcome) {
  diagnosis::RunLeft left;
  left.outcome = outcome;
  return diagnosis::Diagnose(left, {}).kind == Kind::NoUnit;
}

// Just the census is filled in; the other facts keep their defaults.
std::string NoUnitNote(const std::vector<int32_t>& lookedFor, const BridgeCensus& census) {
  diagnosis::SystemFacts seen;
  seen.census = census;
  return NothingFoundNote(diagnosis::Diagnose(diagnosis::NothingFound(lookedFor), seen));
}

std::string NoUnitText(VariantChoice variant) {
  std::vector<int32_t> lookedFor;
  for (const UnitVariant* entry : UnitVariantsLookedFor(variant)) {
    lookedFor.push_back(entry->type);
  }
  return NothingFoundNote(diagnosis::DiagnoseNow(diagnosis::NothingFound(lookedFor)));
}

// Asks for a fresh diagnosis from what the run left, where EndNote relies on end.diagnosis being
// set.
std::string IncompleteFlashNote(const UnitEnd& end) {
  const Diagnosis d = diagnosis::Diagnose(LeftOf(end, VariantChoice::Either()), {});
  return d.kind == Kind::FlashIncomplete ? IncompleteNote(d, end) : "";
}

std::string EndNote(const UnitEnd& end) {
  const Diagnosis& d = end.diagnosis;
  if (diagnosis::IsOpenFailure(d.kind)) return Line(diagnosis::OpenSentence(d));
  if (d.kind == Kind::NoUnit || d.kind == Kind::DriverNotBound) return NothingFoundNote(d);
  if (d.kind == Kind::FlashIncomplete) return IncompleteNote(d, end);
  // Other kinds add nothing to standard error.
  return "";
}

}  // namespace kqcli
