#include "cli/run_notes.h"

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

diagnosis::RunLeft LeftOf(const UnitRunEnd& end, int variant) {
  diagnosis::RunLeft left;
  left.outcome = end.outcome;
  left.phase = end.phase;
  left.flashIncomplete = end.flashIncomplete;
  left.stop = end.interrupted ? diagnosis::Stop::Interrupted
              : end.removed   ? diagnosis::Stop::Unplugged
                              : diagnosis::Stop::Failed;
  for (const UnitVariant* entry : UnitVariantsLookedFor(VariantChoice::OfType(variant))) {
    left.lookedFor.push_back(entry->type);
  }
  return left;
}

std::string NothingFoundNote(const Diagnosis& d) {
  std::string text = Line(diagnosis::NoUnitSentence(d));
  if (d.kind == Kind::DriverNotBound) text += Line(diagnosis::kDriverNotBoundSentence);
  return text + Line("check that the unit is switched on and its USB cable is plugged in; a unit on another "
                     "serial device is named with --variant and --port");
}

std::string IncompleteNote(const Diagnosis& d, const UnitRunEnd& end) {
  const std::string note = kPrefix + diagnosis::IncompleteFlashSentence(d) + ". Keep the unit powered and ";
  // A station's unit is finished where it stands.
  if (!end.finishAction.empty()) return note + end.finishAction + "\n";
  return note + "finish the update with:\n    " + platform::TerminalText(end.finishCommand) + "\n";
}

}  // namespace

std::string OpenFailureNote(const UpdateOutcome& outcome) {
  diagnosis::RunLeft left;
  left.outcome = outcome;
  const Diagnosis d = diagnosis::DiagnoseNow(left);
  return diagnosis::IsOpenFailure(d.kind) ? Line(diagnosis::OpenSentence(d)) : "";
}

bool FoundNoUnit(const UpdateOutcome& outcome) {
  diagnosis::RunLeft left;
  left.outcome = outcome;
  return diagnosis::Diagnose(left, {}).kind == Kind::NoUnit;
}

std::string NoUnitNote(const std::vector<int32_t>& lookedFor, const BridgeCensus& census) {
  diagnosis::SystemFacts seen;
  seen.census = census;
  return NothingFoundNote(diagnosis::Diagnose(diagnosis::NothingFound(lookedFor), seen));
}

std::string NoUnitText(int variant) {
  std::vector<int32_t> lookedFor;
  for (const UnitVariant* entry : UnitVariantsLookedFor(VariantChoice::OfType(variant))) {
    lookedFor.push_back(entry->type);
  }
  return NothingFoundNote(diagnosis::DiagnoseNow(diagnosis::NothingFound(lookedFor)));
}

std::string IncompleteFlashNote(const UnitRunEnd& end) {
  const Diagnosis d = diagnosis::Diagnose(LeftOf(end, 0), {});
  return d.kind == Kind::FlashIncomplete ? IncompleteNote(d, end) : "";
}

std::string EndNote(const UnitRunEnd& end, int variant) {
  const Diagnosis d = diagnosis::DiagnoseNow(LeftOf(end, variant));
  if (diagnosis::IsOpenFailure(d.kind)) return Line(diagnosis::OpenSentence(d));
  if (d.kind == Kind::NoUnit || d.kind == Kind::DriverNotBound) return NothingFoundNote(d);
  if (d.kind == Kind::FlashIncomplete) return IncompleteNote(d, end);
  return "";
}

}  // namespace kqcli
