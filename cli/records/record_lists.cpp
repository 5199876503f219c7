/*
 * Turns unit records into four texts: CSV, a JSON array, JUnit XML and a plain table. CSV walks
 * the shared column table, so its header and cells follow RecordColumns, while JUnit and the
 * history table pick their fields by hand. Records keep the order they came in, except that JUnit
 * groups them by station. FailedRun and ReasonOf come from the shift report, so a run counts as
 * failed here exactly when it does there.
 */
#include "cli/records/record_lists.h"

#include <cstdio>
#include <map>

#include "cli/records/csv_text.h"
#include "cli/records/record_columns.h"
#include "cli/records/shift_report.h"
#include "cli/units/unit_list.h"
#include "platform/terminal_text.h"

namespace kqcli {
namespace {

// The column's kind is needed beside the value because a Boolean is held as an integer: 1 gives
// "true" in a Boolean column and "1" in an Integer one.
std::string CellText(const ColumnValue& value, ColumnKind kind) {
  switch (value.kind) {
    case ColumnValue::Kind::Null: return "";
    case ColumnValue::Kind::Integer:
      if (kind == ColumnKind::Boolean) return value.integer != 0 ? "true" : "false";
      return std::to_string(value.integer);
    case ColumnValue::Kind::Real: {
      char text[40];
      std::snprintf(text, sizeof text, "%.3f", value.real);
      return text;
    }
    case ColumnValue::Kind::Text: return value.text;
  }
  return "";
}

// Text fit for XML 1.0: markup escaped, and the control characters XML
// cannot hold shown as \xNN.
std::string Xml(const std::string& text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // The test uses the unsigned byte: where char is signed, a UTF-8 byte such as 0xC3 would
        // be negative and be taken for a control character.
        if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\x%02x", byte);
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string Seconds(double seconds) {
  char text[40];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

// A verified run is a self-closed element, a failed or interrupted one holds a failure, and any
// other result is skipped. RecordsJunit counts by the same split, so the two must change together.
std::string TestCase(const UnitRecord& r) {
  const std::string unit = r.serial.text.empty() ? r.unit : r.serial.text;
  std::string text = "    <testcase classname=\"" + Xml(r.station + "." + r.variant) + "\" name=\"" +
                     Xml(unit + " run " + r.runId + " attempt " + std::to_string(r.attempt)) + "\" time=\"" +
                     Seconds(r.seconds) + "\"";
  if (r.result == "verified") return text + "/>\n";
  text += ">\n";
  if (FailedRun(r)) {
    // An empty phase is written as "none", the word the shift report counts it under.
    text += "      <failure type=\"" + Xml(r.phase.empty() ? "none" : r.phase) + "\" message=\"" + Xml(ReasonOf(r)) +
            "\">" + Xml(r.result + " at " + r.time + (r.finishCommand.text.empty() ? "" : "; finish with: " +
                                                                                          r.finishCommand.text)) +
            "</failure>\n";
  } else {
    text += "      <skipped message=\"" + Xml(ReasonOf(r)) + "\"/>\n";
  }
  return text + "    </testcase>\n";
}

}  // namespace

std::string RecordsCsv(const std::vector<UnitRecord>& records) {
  const auto columns = RecordColumns();
  std::vector<std::string> fields;
  for (const RecordColumn& column : columns) fields.push_back(column.name);
  std::string text = CsvLine(fields);
  for (const UnitRecord& record : records) {
    const std::vector<ColumnValue> values = RecordValues(record);
    // fields already has one element per column from the header, and every element is overwritten
    // for each record. RecordValues must give its values in the order of RecordColumns, or cells
    // land under the wrong name.
    for (size_t i = 0; i < columns.size(); ++i) fields[i] = CellText(values[i], columns[i].kind);
    text += CsvLine(fields);
  }
  return text;
}

std::string RecordsJson(const std::vector<UnitRecord>& records) {
  nlohmann::json list = nlohmann::json::array();
  for (const UnitRecord& record : records) list.push_back(RecordObject(record));
  return JsonLine(list);
}

std::string RecordsJunit(const std::vector<UnitRecord>& records) {
  // The map sorts suites by station name; the pointers refer into records, which outlives them.
  std::map<std::string, std::vector<const UnitRecord*>> suites;
  size_t failures = 0;
  for (const UnitRecord& record : records) {
    suites[record.station].push_back(&record);
    if (FailedRun(record)) ++failures;
  }
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"kq-flash-cli\" tests=\"" +
                     std::to_string(records.size()) + "\" failures=\"" + std::to_string(failures) + "\">\n";
  for (const auto& [station, runs] : suites) {
    size_t failed = 0, skipped = 0;
    double seconds = 0;
    for (const UnitRecord* run : runs) {
      failed += FailedRun(*run) ? 1 : 0;
      // Neither failed nor verified: of 5 runs with 3 verified and 1 interrupted, the suite shows
      // 1 failure and 1 skipped.
      skipped += !FailedRun(*run) && run->result != "verified" ? 1 : 0;
      seconds += run->seconds;
    }
    // front() is there because a suite exists only once a run was put in it; its time is the
    // station's first in the given order.
    text += "  <testsuite name=\"" + Xml(station) + "\" tests=\"" + std::to_string(runs.size()) + "\" failures=\"" +
            std::to_string(failed) + "\" errors=\"0\" skipped=\"" + std::to_string(skipped) + "\" time=\"" +
            Seconds(seconds) + "\" timestamp=\"" + Xml(runs.front()->time) + "\">\n";
    for (const UnitRecord* run : runs) text += TestCase(*run);
    text += "  </testsuite>\n";
  }
  return text + "</testsuites>\n";
}

std::string HistoryTable(const std::vector<UnitRecord>& records) {
  std::vector<std::vector<std::string>> rows = {
      {"time", "station", "unit", "variant", "result", "phase", "attempt", "time taken", "reason"}};
  for (const UnitRecord& r : records) {
    // The reason stays blank for a verified run, since ReasonOf would fall back to the word
    // "verified" when there is no error.
    rows.push_back({r.time, platform::TerminalText(r.station, 40), platform::TerminalText(r.unit, 40), r.variant,
                    r.result, r.phase.empty() ? "-" : r.phase, std::to_string(r.attempt), Seconds(r.seconds) + " s",
                    r.result == "verified" ? "" : platform::TerminalText(ReasonOf(r), 100)});
  }
  return TableText(rows);
}

}  // namespace kqcli
