/*
 * Looks up the system facts that one failure calls for, then diagnoses with them. DiagnoseNow
 * therefore runs Diagnose twice: first inside LookAtSystem with empty facts, to learn the kind,
 * then with the facts found.
 */
#include "diagnosis/system_facts.h"

#include "diagnosis/udev_rule.h"

namespace diagnosis {

SystemFacts LookAtSystem(const RunLeft& left) {
  SystemFacts seen;
  const Diagnosis first = Diagnose(left, seen);
  switch (first.kind) {
    case Kind::InUse:
      if (!first.network) seen.holders = platform::FindDeviceHolders(first.device);
      break;
    case Kind::Permission:
      seen.ruleInstalled = UdevRuleInstalled(UdevRuleFolders());
      seen.ruleCovers = UdevRuleCovers(first.device);
      break;
    case Kind::NoUnit:
      // With nothing looked for, the census keeps its initial value.
      if (!left.lookedFor.empty()) seen.census = CountBridges(left.lookedFor);
      break;
    default:
      break;
  }
  return seen;
}

Diagnosis DiagnoseNow(const RunLeft& left) { return Diagnose(left, LookAtSystem(left)); }

}  // namespace diagnosis
