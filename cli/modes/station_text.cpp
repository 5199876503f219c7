#include "cli/modes/station_text.h"

#include <iterator>

#include "cli/outputs/station_advice.h"
#include "cli/outputs/tally.h"
#include "cli/units/unit_target.h"
#include "platform/terminal_text.h"
#include "product/variant_choice.h"

namespace kqcli {
namespace {

constexpr size_t kPathColumns = 80;

std::string Words(std::string word) {
  for (char& c : word) c = c == '_' ? ' ' : c;
  return word;
}

}  // namespace

std::string WatchingLine(VariantChoice variant) {
  std::string units;
  for (const UnitVariant* entry : UnitVariantsLookedFor(variant)) {
    units += (units.empty() ? "" : " and ") + std::string(entry->name);
  }
  return "station: updating every " + units +
         " unit attached now or plugged in later, each once while it stays plugged; Ctrl-C ends the "
         "station\n";
}

std::string FoundLine(const std::string& mark, const UnitEntry& unit) {
  return mark + "found: " + unit.variant->name + " on " +
         platform::TerminalText(unit.bridge.devicePath, kPathColumns) + "\n";
}

std::string SkippedLine(const std::string& mark, const std::string& reason) {
  return mark + "skipped: " + reason + "; nothing is sent to it\n";
}

std::string EndLine(const std::string& mark, const UnitEnd& end) {
  std::string line = mark + Words(ResultWord(end)) + " in " + TimeText(end.seconds);
  if (!end.interrupted && end.status != kExitVerified) line += ": " + ReasonText(end);
  const std::string advice = StationAdvice(end);
  if (!advice.empty()) line += "; " + advice;
  return line + "\n";
}

std::string TallyLine(const std::map<std::string, int>& counts, int running) {
  const auto count = [&counts](const char* word) {
    const auto found = counts.find(word);
    return found == counts.end() ? 0 : found->second;
  };
  // The first two results (verified, failed) are always counted, the others once there is one.
  constexpr size_t kAlwaysCounted = 2;
  std::string line = "station:";
  for (size_t i = 0; i < std::size(kResultWords); ++i) {
    const int n = count(kResultWords[i]);
    if (i >= kAlwaysCounted && n == 0) continue;
    line += (i == 0 ? " " : ", ") + std::to_string(n) + " " + Words(kResultWords[i]);
  }
  return line + ", " + std::to_string(running) + " running\n";
}

}  // namespace kqcli
