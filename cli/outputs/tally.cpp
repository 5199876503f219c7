#include "cli/outputs/tally.h"

#include <cstdio>

#include "cli/outputs/json_events.h"
#include "engine/CUSB_Flash.h"
#include "platform/terminal_text.h"

namespace kqcli {
namespace {

// Display bounds of the summary's columns: a unit's label, a reason.
constexpr size_t kLabelColumns = 40;
constexpr size_t kReasonColumns = 72;

std::string BuildText(const UnitRunEnd& end) {
  return end.outcome.buildRead ? std::to_string(end.outcome.build) : "-";
}

}  // namespace

std::string TimeText(double seconds) {
  char text[32];
  if (seconds < 1.0) {
    std::snprintf(text, sizeof text, "%.0f ms", seconds * 1000.0);
  } else {
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  }
  return text;
}

void Tally::Add(const UnitRunEnd& end) {
  std::lock_guard<std::mutex> lock(mutex_);
  ends_.push_back(end);
}

std::map<std::string, int> Tally::Counts() const {
  std::map<std::string, int> counts;
  for (const char* word : {"verified", "failed", "programming_needed", "build_current", "interrupted"}) {
    counts[word] = 0;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  for (const UnitRunEnd& end : ends_) ++counts[ResultWord(end)];
  return counts;
}

int Tally::ExitStatus() const {
  std::vector<int> statuses;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const UnitRunEnd& end : ends_) statuses.push_back(end.exitCode);
  return RackExitStatus(statuses);
}

int RackExitStatus(const std::vector<int>& statuses) {
  if (statuses.empty()) return kExitError;
  const auto rank = [](int status) {
    switch (status) {
      case kExitVerified: return 0;
      case kExitBuildCurrent: return 1;
      case kExitNotTaken: return 2;
      default: return 3;
    }
  };
  int worst = kExitVerified;
  for (int status : statuses) {
    if (rank(status) > rank(worst)) worst = rank(status) == 3 ? kExitError : status;
  }
  return worst;
}

std::string ReasonText(const UnitRunEnd& end) {
  if (end.interrupted) return "interrupted";
  const UpdateOutcome& outcome = end.outcome;
  switch (end.exitCode) {
    case kExitVerified:
      return "";
    case kExitBuildCurrent:
      return "--check: build " + std::to_string(outcome.build) + " is current, flash not read";
    case kExitNotTaken:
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
  return platform::TerminalText(reason, kReasonColumns);
}

std::string SummaryText(const std::vector<SummaryRow>& rows) {
  std::vector<std::vector<std::string>> cells = {{"unit", "variant", "build before", "result", "time", "reason"}};
  for (const SummaryRow& row : rows) {
    cells.push_back({platform::TerminalText(row.unit.label, kLabelColumns),
                     row.unit.variant != nullptr ? row.unit.variant->name : "-", BuildText(row.end),
                     ResultWord(row.end), TimeText(row.end.seconds), ReasonText(row.end)});
  }
  return TableText(cells);
}

}  // namespace kqcli
