/*
 * Turns a unit, its progress and its end into JSON objects that carry the schema's version.
 * Event() starts an object about one unit and the public functions add their own fields to it;
 * UnitObject supplies the identity that the list and several events share, PutEnd the result that
 * unit_finished and the audit line share. PutDeviceText turns raw bytes into valid UTF-8 on the
 * way in, which matters because JsonLine and UnitListJson dump with the strict handler, and that
 * throws on anything else. Nothing is kept between calls.
 */
#include "cli/outputs/json_events.h"

#include <cmath>

#include "cli/outputs/tally.h"
#include "engine/CUSB_Flash.h"
#include "platform/terminal_text.h"

namespace kqcli {
namespace {

// Seconds to the millisecond: enough for people and scripts, and no 1e-07.
double Seconds(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

using nlohmann::json;

// The label goes in as device text, so one that is not UTF-8 adds "unit_hex" too, and an empty one
// gives a null "unit".
json Event(const UnitEntry& unit, const char* name) {
  json event = {{"version", kJsonVersion}, {"event", name}};
  PutDeviceText(event, "unit", unit.label);
  return event;
}

// There is no default case, so a compiler can warn when an enumerator is added without a word
// here; the last return serves values outside the enumeration.
const char* ResultState(UpdateResult result) {
  switch (result) {
    case UpdateResult::None: return "none";
    case UpdateResult::Running: return "running";
    case UpdateResult::Verified: return "verified";
    case UpdateResult::VerificationOffered: return "verification_offered";
    case UpdateResult::ProgrammingOffered: return "programming_offered";
    case UpdateResult::Failed: return "failed";
  }
  return "none";
}

// Null keeps a build that was not read apart from one whose number is 0; build is ignored when
// known is false.
json BuildOrNull(bool known, uint32_t build) { return known ? json(build) : json(nullptr); }

// Text left in errorText under a result other than Failed is not reported.
json ErrorOrNull(const UpdateOutcome& outcome) {
  return outcome.result == UpdateResult::Failed ? json(outcome.errorText) : json(nullptr);
}

// What a unit's end says, in the unit_finished event and the audit line.
void PutEnd(json& object, const UnitEnd& end) {
  object["result"] = ResultWord(end);
  object["exit_code"] = end.status;
  object["build_before"] = BuildOrNull(end.outcome.buildRead, end.outcome.build);
  // Known only where this run saw the flash equal to the carried image.
  object["build_after"] = BuildOrNull(end.outcome.result == UpdateResult::Verified, kCarriedBuild);
  // A reason may quote a path as it was given: a device string too.
  PutDeviceText(object, "error", end.error);
  object["phase"] = end.phase == UpdatePhase::None ? json(nullptr) : json(PhaseWord(end.phase));
  object["flash_incomplete"] = end.flashIncomplete;
  PutDeviceText(object, "finish_command", end.finishCommand);
  object["finish_action"] = end.finishAction.empty() ? json(nullptr) : json(end.finishAction);
  // The real cause beside the log's fixed line; its sentence may quote a device as named.
  object["cause"] = end.cause.empty() ? json(nullptr) : json(end.cause);
  PutDeviceText(object, "cause_sentence", end.causeSentence);
  object["attempt"] = end.attempt;
  object["retry"] = end.retried;
  object["seconds"] = Seconds(end.seconds);
}

}  // namespace

// Copies valid UTF-8 sequences whole and rewrites the other bytes one at a time, noting in exact
// whether any was rewritten. An empty text returns before any "_hex" key is made.
void PutDeviceText(json& object, const std::string& key, std::string_view bytes) {
  if (bytes.empty()) {
    object[key] = nullptr;
    return;
  }
  std::string text;
  bool exact = true;
  for (size_t at = 0; at < bytes.size();) {
    const size_t length = platform::Utf8SequenceLength(bytes, at);
    if (length > 0) {
      text.append(bytes, at, length);
      at += length;
      continue;
    }
    // The byte as the character of the same number, U+0080 to U+00FF.
    const auto byte = static_cast<unsigned char>(bytes[at++]);
    // A two-byte UTF-8 sequence: the top two bits go in the first byte, the low six in the second.
    // Byte E9 becomes C3 A9, which is U+00E9.
    text += static_cast<char>(0xC0 | (byte >> 6));
    text += static_cast<char>(0x80 | (byte & 0x3F));
    exact = false;
  }
  object[key] = text;
  // After a replacement the text alone is ambiguous: a lone byte E9 and the valid pair C3 A9 read
  // the same. The hex tells them apart, and covers the valid bytes too: 41 FF gives "41ff".
  if (exact) return;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (char c : bytes) {
    // Without the cast a char above 7F could be negative, and so would the index into kHex.
    hex += kHex[static_cast<unsigned char>(c) >> 4];
    hex += kHex[static_cast<unsigned char>(c) & 0x0F];
  }
  object[key + "_hex"] = hex;
}

// The encoding is not checked here, unlike in PutDeviceText: text must be UTF-8, or the later
// strict dump throws.
json TextOrNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

// Indent -1 puts the object on one line, and line feeds inside strings are escaped, so a reader
// may split the stream at "\n".
std::string JsonLine(const json& object) {
  return object.dump(-1, ' ', true, json::error_handler_t::strict) + "\n";
}

// unit.variant is dereferenced and must not be null.
json UnitObject(const UnitEntry& unit) {
  json object = {{"version", kJsonVersion},
                 {"variant", unit.variant->option},
                 {"variant_name", unit.variant->name}};
  PutDeviceText(object, "serial", unit.bridge.serial);
  PutDeviceText(object, "path", unit.bridge.devicePath);
  PutDeviceText(object, "by_id", unit.bridge.byIdLink);
  PutDeviceText(object, "bus_path", unit.bridge.busPath);
  return object;
}

// Indented by two, so the array spans several lines, unlike an event. No units gives "[]".
std::string UnitListJson(const std::vector<UnitEntry>& units) {
  json list = json::array();
  for (const UnitEntry& unit : units) list.push_back(UnitObject(unit));
  return list.dump(2, ' ', true, json::error_handler_t::strict) + "\n";
}

json UnitFoundEvent(const UnitEntry& unit) {
  json event = Event(unit, "unit_found");
  // Merging rewrites "version" with the same value; "event" and "unit" survive because UnitObject
  // has neither key.
  event.update(UnitObject(unit));
  return event;
}

json StepStartedEvent(const UnitEntry& unit, int step, const char* name) {
  json event = Event(unit, "step_started");
  event["step"] = step;
  event["name"] = name;
  return event;
}

// phaseSeconds counts from the start of the phase, not of the run.
json ProgressEvent(const UnitEntry& unit, const UpdateProgress& progress, double phaseSeconds) {
  json event = Event(unit, "progress");
  event["phase"] = PhaseWord(progress.phase);
  event["words_done"] = progress.wordsDone;
  event["words_total"] = progress.wordsTotal;
  event["percent"] = Percent(progress);
  event["seconds"] = Seconds(phaseSeconds);
  return event;
}

json StepEndedEvent(const UnitEntry& unit, int step, const char* name, const UpdateOutcome& outcome,
                    bool goesOn) {
  json event = Event(unit, "step_ended");
  event["step"] = step;
  event["name"] = name;
  // goesOn wins over the outcome's own state; the error below still follows the outcome.
  event["result"] = goesOn ? "done" : ResultState(outcome.result);
  event["error"] = ErrorOrNull(outcome);
  return event;
}

json UnitFinishedEvent(const UnitEntry& unit, const UnitEnd& end) {
  json event = Event(unit, "unit_finished");
  PutEnd(event, end);
  return event;
}

json UnitSkippedEvent(const UnitEntry& unit, const std::string& reason) {
  json event = Event(unit, "unit_skipped");
  event.update(UnitObject(unit));
  event["reason"] = reason;
  return event;
}

json UnitUnpluggedEvent(const UnitEntry& unit) {
  json event = Event(unit, "unit_unplugged");
  event.update(UnitObject(unit));
  return event;
}

// Built without Event(), since it belongs to no unit and has no "unit" key.
json RunFinishedEvent(const std::string& runId, int exitCode, const Tally& tally) {
  json event = {{"version", kJsonVersion}, {"event", "run_finished"}, {"run_id", runId}, {"exit_code", exitCode}};
  // Made an object at once, so that a tally without counts is written as {} and not as null.
  json units = json::object();
  for (const auto& [result, count] : tally.Counts()) units[result] = count;
  event["units"] = units;
  return event;
}

// nlohmann::json sorts its keys, so the order of the assignments does not set the order in the
// line.
json AuditObject(const UnitEntry& unit, const UnitEnd& end, const AuditStamp& stamp) {
  json line = {{"version", kJsonVersion}, {"time", stamp.time}, {"run_id", stamp.runId}};
  PutDeviceText(line, "host", stamp.host);
  PutDeviceText(line, "serial", unit.bridge.serial);
  PutDeviceText(line, "path", unit.bridge.devicePath);
  line["variant"] = unit.variant->option;
  PutEnd(line, end);
  line["program_version"] = KQ_VERSION_TEXT;
  return line;
}

// The product is taken in 64 bits, as 32 would overflow above 42,949,672 words. 999 of 1000 gives
// 99. A total of 0 gives 0 instead of dividing by it; the result stays within 100 as long as
// wordsDone does not exceed wordsTotal.
int Percent(const UpdateProgress& progress) {
  if (progress.wordsTotal == 0) return 0;
  return static_cast<int>(uint64_t{progress.wordsDone} * 100 / progress.wordsTotal);
}

}  // namespace kqcli
