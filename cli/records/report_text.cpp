/*
 * Writes a finished shift report as a table, CSV or JSON; the figures are only formatted here, not
 * worked out. The table rounds for reading and shows the yield as a percentage, while CSV and JSON
 * give it as a fraction. All three treat the yield as unknown without units and the times as
 * unknown unless timed is set: "-" in the table, an empty field in CSV, null in JSON.
 */
#include "cli/records/report_text.h"

#include <cstdio>

#include "cli/outputs/json_events.h"
#include "cli/records/csv_text.h"
#include "cli/units/unit_list.h"
#include "platform/terminal_text.h"

namespace kqcli {
namespace {

using nlohmann::json;

std::string Fixed(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// With 47 of 50 units verified the yield is 0.94 and the text "94.0%". Without units it is "-", so
// that an empty shift does not read as 0.0%.
std::string Percent(const ReportFigures& f) { return f.units == 0 ? "-" : Fixed(100 * f.yield, 1) + "%"; }
std::string Time(const ReportFigures& f, double seconds) { return f.timed ? Fixed(seconds, 1) + " s" : "-"; }

// The cells must stay in the order of the heading row in ReportTable.
std::vector<std::string> Row(const std::string& station, const ReportFigures& f) {
  return {station,          std::to_string(f.runs),   std::to_string(f.units), std::to_string(f.verified),
          std::to_string(f.failed), Percent(f), Time(f, f.median), Time(f, f.p95)};
}

// The map gives the words in sorted order, for example "failed 2, verified 47".
std::string Counts(const std::map<std::string, size_t>& counts) {
  std::string text;
  for (const auto& [word, count] : counts) {
    text += (text.empty() ? "" : ", ") + platform::TerminalText(word, 40) + " " + std::to_string(count);
  }
  return text.empty() ? "none" : text;
}

// "before" marks the upper bound as exclusive, while the lower one is included.
std::string Heading(const ReportScope& scope) {
  std::string text = "Records from " + (scope.since.empty() ? std::string("the first") : scope.since) + " to " +
                     (scope.until.empty() ? std::string("the last") : "before " + scope.until);
  text += scope.station.empty() ? ", every station" : ", station " + platform::TerminalText(scope.station, 60);
  return text + "\n\n";
}

// Starting from an explicit object makes an empty map come out as {} and not as null.
json CountsObject(const std::map<std::string, size_t>& counts) {
  json object = json::object();
  for (const auto& [word, count] : counts) object[word] = count;
  return object;
}

json FiguresObject(const ReportFigures& f) {
  return {{"runs", f.runs},
          {"units", f.units},
          {"verified", f.verified},
          {"failed", f.failed},
          {"yield", f.units == 0 ? json(nullptr) : json(f.yield)},
          {"median_seconds", f.timed ? json(f.median) : json(nullptr)},
          {"p95_seconds", f.timed ? json(f.p95) : json(nullptr)},
          {"results", CountsObject(f.results)},
          {"failures_by_phase", CountsObject(f.phases)},
          {"failures_by_reason", CountsObject(f.reasons)}};
}

}  // namespace

std::string ReportTable(const ShiftReport& report, const ReportScope& scope) {
  std::vector<std::vector<std::string>> rows = {
      {"station", "runs", "units", "verified", "failed", "yield", "median", "p95"}};
  for (const auto& [station, figures] : report.stations) rows.push_back(Row(platform::TerminalText(station, 40), figures));
  // With exactly one station the total would repeat its row, so it is left out. With no station at
  // all the "all" row still appears, with zero counts.
  if (report.stations.size() != 1) rows.push_back(Row("all", report.total));
  std::string text = Heading(scope) + TableText(rows) + "\n";
  text += "runs by result: " + Counts(report.total.results) + "\n";
  text += "failures by phase: " + Counts(report.total.phases) + "\n";
  // Reasons can be long, so each gets its own line with the count first; "none" ends this line
  // when there are none.
  text += "failures by reason:" + std::string(report.total.reasons.empty() ? " none\n" : "\n");
  for (const auto& [reason, count] : report.total.reasons) {
    text += "  " + std::to_string(count) + "  " + platform::TerminalText(reason, 120) + "\n";
  }
  return text;
}

std::string ReportCsv(const ShiftReport& report) {
  // The same 0.94 is written here as "0.9400", with times to three decimals.
  const auto row = [](const std::string& station, const ReportFigures& f) {
    return CsvLine({station, std::to_string(f.runs), std::to_string(f.units), std::to_string(f.verified),
                    std::to_string(f.failed), f.units == 0 ? "" : Fixed(f.yield, 4),
                    f.timed ? Fixed(f.median, 3) : "", f.timed ? Fixed(f.p95, 3) : ""});
  };
  std::string text = CsvLine({"station", "runs", "units", "verified", "failed", "yield", "median_seconds",
                              "p95_seconds"});
  for (const auto& [station, figures] : report.stations) text += row(station, figures);
  // The total row is written even for a single station, unlike in the table, so a program can rely
  // on the last row being the whole.
  return text + row("", report.total);
}

std::string ReportJson(const ShiftReport& report, const ReportScope& scope) {
  json object = {{"version", kJsonVersion},
                 {"since", TextOrNull(scope.since)},
                 {"until", TextOrNull(scope.until)},
                 {"station", TextOrNull(scope.station)},
                 {"total", FiguresObject(report.total)}};
  json stations = json::array();
  for (const auto& [station, figures] : report.stations) {
    // A station's entry has the same members as "total", plus its name.
    json entry = FiguresObject(figures);
    entry["station"] = station;
    stations.push_back(entry);
  }
  object["stations"] = stations;
  return JsonLine(object);
}

}  // namespace kqcli
