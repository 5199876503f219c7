/*
 * Keeps a word and a status for each ended unit and turns them into counts, one exit status and a
 * text table. Add, Counts and ExitStatus share ends_ under the mutex, so a count can be taken
 * while other threads add. The table is built apart from that, from the rows its caller hands in.
 */
#include "cli/outputs/tally.h"

#include <cstdio>

#include "platform/terminal_text.h"

namespace kqcli {
namespace {

// Display bound of the summary's unit column: a unit's label.
constexpr size_t kLabelColumns = 40;

std::string BuildText(const UnitEnd& end) {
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

void Tally::Add(const UnitEnd& end) {
  std::lock_guard<std::mutex> lock(mutex_);
  ends_.push_back({ResultWord(end), end.status});
}

std::map<std::string, int> Tally::Counts() const {
  std::map<std::string, int> counts;
  // Seeding the known words first makes a result that has not occurred show as 0 instead of being
  // absent.
  for (const char* word : kResultWords) counts[word] = 0;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Counted& end : ends_) ++counts[end.word];
  return counts;
}

int Tally::ExitStatus() const {
  std::vector<int> statuses;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Counted& end : ends_) statuses.push_back(end.status);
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
  // Ranks are compared, not the numbers: 3, 2, 130 moves worst from 0 to 3, then to 2, then to 1,
  // since an unlisted status ranks as an error.
  for (int status : statuses) {
    if (rank(status) > rank(worst)) worst = rank(status) == 3 ? kExitError : status;
  }
  return worst;
}

std::string SummaryText(const std::vector<EndedUnit>& rows) {
  std::vector<std::vector<std::string>> cells = {{"unit", "variant", "build before", "result", "time", "reason"}};
  for (const EndedUnit& row : rows) {
    cells.push_back({platform::TerminalText(row.unit.label, kLabelColumns),
                     row.unit.variant != nullptr ? row.unit.variant->name : "-", BuildText(row.end),
                     ResultWord(row.end), TimeText(row.end.seconds), ReasonText(row.end)});
  }
  return TableText(cells);
}

}  // namespace kqcli
