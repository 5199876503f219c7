/*
 * Builds the text of a station's lines from the values handed in, without printing or keeping
 * state. The found, skipped and end lines start with the unit's mark. TallyLine and ClosingLine
 * both wrap TallyText, which returns no line feed of its own and relies on the order of
 * kResultWords, with the verified result first.
 */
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

// Each count but 1 takes the plural, so 0 gives "0 units" and 1 gives "1 unit".
std::string Counted(int count, const char* what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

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
  // The reason is left out for an interrupted run, but advice may still follow.
  if (!end.interrupted && end.status != kExitVerified) line += ": " + ReasonText(end);
  const std::string advice = StationAdvice(end);
  if (!advice.empty()) line += "; " + advice;
  return line + "\n";
}

std::string TallyText(const StationCounts& counts) {
  // A result that never occurred has no map entry and counts as 0.
  const auto count = [](const std::map<std::string, int>& by, const char* word) {
    const auto found = by.find(word);
    return found == by.end() ? 0 : found->second;
  };
  int units = 0, runs = 0;
  // Totals are summed over the same words as the breakdown below, so the two agree.
  for (const char* word : kResultWords) {
    units += count(counts.units, word);
    runs += count(counts.runs, word);
  }
  // Units: verified and failed always, the other results once there is one.
  constexpr size_t kAlwaysCounted = 2;
  std::string text = Counted(units, "unit") + ":";
  for (size_t i = 0; i < std::size(kResultWords); ++i) {
    const int n = count(counts.units, kResultWords[i]);
    if (i >= kAlwaysCounted && n == 0) continue;
    text += (i == 0 ? " " : ", ") + std::to_string(n) + " " + Words(kResultWords[i]);
    // Recovered units are already among the verified ones, so they stand in brackets and add
    // nothing to the total.
    if (i == 0 && counts.recovered > 0) text += " (" + std::to_string(counts.recovered) + " after a retry or re-plug)";
  }
  // Runs: those that did not verify.
  text += "; " + Counted(runs, "run");
  // The colon appears with the first result listed: four runs with one failure give "4 runs: 1
  // failed", four verified runs just "4 runs".
  std::string separator = ": ";
  for (size_t i = 1; i < std::size(kResultWords); ++i) {
    const int n = count(counts.runs, kResultWords[i]);
    if (n == 0) continue;
    text += separator + std::to_string(n) + " " + Words(kResultWords[i]);
    separator = ", ";
  }
  return text;
}

std::string TallyLine(const StationCounts& counts, int running) {
  return "station: " + TallyText(counts) + "; " + std::to_string(running) + " running\n";
}

std::string ClosingLine(const StationCounts& counts) { return "station ended: " + TallyText(counts) + "\n"; }

}  // namespace kqcli
