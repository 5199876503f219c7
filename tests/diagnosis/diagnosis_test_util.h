#pragma once
// What the diagnosis tests build their runs from.
#include <cerrno>
#include <string>

#include "diagnosis/diagnosis.h"

namespace diagtest {

// A run whose port would not open.
inline diagnosis::RunLeft OpenFailed(int error, const std::string& device) {
  diagnosis::RunLeft left;
  left.outcome.result = UpdateResult::Failed;
  left.outcome.layer = FailedLayer::SerialOpen;
  left.outcome.cause = FailureCause::Port;
  left.outcome.osError = error;
  left.outcome.device = device;
  return left;
}

// A port this user may not open, with what the system showed of the rule.
inline diagnosis::Diagnosis NoPermission(const std::string& device, bool ruleCovers, bool ruleInstalled) {
  diagnosis::SystemFacts seen;
  seen.ruleCovers = ruleCovers;
  seen.ruleInstalled = ruleInstalled;
  return diagnosis::Diagnose(OpenFailed(EACCES, device), seen);
}

}  // namespace diagtest
