/*
 * Turns the end of a run into a diagnosis and stores it in that end with its word and sentence.
 * LeftOf picks out what the diagnosis reads, and DiagnoseEnd passes that on with or without a look
 * at the system.
 */
#include "cli/job/unit_cause.h"

#include "diagnosis/sentences.h"
#include "diagnosis/system_facts.h"
#include "product/unit_variants.h"

namespace kqcli {

diagnosis::RunLeft LeftOf(const UnitEnd& end, VariantChoice lookedFor) {
  diagnosis::RunLeft left;
  left.outcome = end.outcome;
  left.phase = end.phase;
  left.flashIncomplete = end.flashIncomplete;
  // An interruption outranks a removal where both are set.
  left.stop = end.interrupted ? diagnosis::Stop::Interrupted
              : end.removed   ? diagnosis::Stop::Unplugged
                              : diagnosis::Stop::Failed;
  for (const UnitVariant* entry : UnitVariantsLookedFor(lookedFor)) left.lookedFor.push_back(entry->type);
  return left;
}

void DiagnoseEnd(UnitEnd& end, VariantChoice lookedFor, bool lookAtSystem) {
  const diagnosis::RunLeft left = LeftOf(end, lookedFor);
  end.diagnosis = lookAtSystem ? diagnosis::DiagnoseNow(left) : diagnosis::Diagnose(left, {});
  end.cause = diagnosis::CauseWord(end.diagnosis.kind);
  end.causeSentence = diagnosis::CauseSentence(end.diagnosis);
}

}  // namespace kqcli
