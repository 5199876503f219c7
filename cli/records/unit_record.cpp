#include "cli/records/unit_record.h"

#include <cmath>

#include "engine/CUSB_Flash.h"
#include "images/image_digest.h"

namespace kqcli {
namespace {

using nlohmann::json;

// Seconds to the millisecond, as the audit line has them.
double Milliseconds(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

void Put(json& object, const char* key, const DeviceText& value) {
  if (value.text.empty()) {
    object[key] = nullptr;
    return;
  }
  object[key] = value.text;
  if (!value.hex.empty()) object[std::string(key) + "_hex"] = value.hex;
}

json NumberOrNull(const std::optional<int64_t>& value) { return value ? json(*value) : json(nullptr); }

}  // namespace

DeviceText DeviceTextOf(std::string_view bytes) {
  json object;
  PutDeviceText(object, "t", bytes);
  DeviceText value;
  if (!object["t"].is_null()) value.text = object["t"].get<std::string>();
  if (object.contains("t_hex")) value.hex = object["t_hex"].get<std::string>();
  return value;
}

UnitRecord MakeUnitRecord(const UnitEntry& unit, const UnitEnd& end, const RecordStamp& stamp) {
  UnitRecord record;
  record.station = DeviceTextOf(stamp.station).text;
  record.runId = stamp.audit.runId;
  record.unit = DeviceTextOf(unit.label).text;
  record.attempt = end.attempt;
  record.time = stamp.audit.time;
  record.host = DeviceTextOf(stamp.audit.host);
  record.serial = DeviceTextOf(unit.bridge.serial);
  record.path = DeviceTextOf(unit.bridge.devicePath);
  record.usbPath = DeviceTextOf(unit.bridge.busPath);
  record.variant = unit.variant->option;
  record.result = ResultWord(end);
  record.exitCode = end.status;
  if (end.outcome.buildRead) record.buildBefore = end.outcome.build;
  if (end.outcome.result == UpdateResult::Verified) record.buildAfter = kCarriedBuild;
  record.error = DeviceTextOf(end.error);
  if (end.phase != UpdatePhase::None) record.phase = PhaseWord(end.phase);
  record.flashIncomplete = end.flashIncomplete;
  record.finishCommand = DeviceTextOf(end.finishCommand);
  record.finishAction = end.finishAction;
  record.retry = end.retried;
  record.seconds = Milliseconds(end.seconds);
  record.imageSha256 = CarriedImageSha256(*unit.variant);
  record.programVersion = KQ_VERSION_TEXT;
  record.cause = end.cause;
  record.causeSentence = DeviceTextOf(end.causeSentence);
  return record;
}

json RecordObject(const UnitRecord& r) {
  json object = {{"station", r.station}, {"run_id", r.runId},   {"unit", r.unit},
                 {"attempt", r.attempt}, {"time", r.time},      {"variant", r.variant},
                 {"result", r.result},   {"exit_code", r.exitCode}};
  Put(object, "host", r.host);
  Put(object, "serial", r.serial);
  Put(object, "path", r.path);
  Put(object, "usb_path", r.usbPath);
  object["build_before"] = NumberOrNull(r.buildBefore);
  object["build_after"] = NumberOrNull(r.buildAfter);
  Put(object, "error", r.error);
  object["phase"] = TextOrNull(r.phase);
  object["flash_incomplete"] = r.flashIncomplete;
  Put(object, "finish_command", r.finishCommand);
  object["finish_action"] = TextOrNull(r.finishAction);
  object["retry"] = r.retry;
  object["seconds"] = r.seconds;
  object["image_sha256"] = r.imageSha256;
  object["program_version"] = r.programVersion;
  object["cause"] = TextOrNull(r.cause);
  Put(object, "cause_sentence", r.causeSentence);
  return object;
}

}  // namespace kqcli
