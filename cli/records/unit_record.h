#pragma once
// The record of one unit run: the fields of its audit line, plus the station
// that ran it, the unit's USB path, the SHA-256 of the carried image and the
// local store's row. Made once from the unit job's end; both stores keep it
// column for column (record_columns.h).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/job/unit_end.h"
#include "cli/outputs/json_events.h"
#include "cli/units/unit_list.h"

namespace kqcli {

// Bytes a device reported, as the audit line keeps them: text (UTF-8, each
// byte outside UTF-8 as U+00XX) and, only where that was needed, every byte
// in hex. Empty text: none (null).
struct DeviceText {
  std::string text;
  std::string hex;
  bool operator==(const DeviceText&) const = default;
};
DeviceText DeviceTextOf(std::string_view bytes);

struct UnitRecord {
  int64_t id = 0;  // the local store's row; 0 before it is stored
  std::string station;
  std::string runId;
  std::string unit;  // the unit's mark among several (its label), as text
  int64_t attempt = 1;
  std::string time;  // UTC, ISO 8601
  DeviceText host, serial, path, usbPath;
  std::string variant;  // the option word
  std::string result;   // the result word
  int64_t exitCode = 0;
  std::optional<int64_t> buildBefore, buildAfter;
  DeviceText error;
  std::string phase;  // the phase word; empty: none
  bool flashIncomplete = false;
  DeviceText finishCommand;
  std::string finishAction;  // empty: none
  bool retry = false;
  double seconds = 0;
  std::string imageSha256;
  std::string programVersion;

  bool operator==(const UnitRecord&) const = default;
};

// Who wrote a record: the audit line's stamp and the station's name.
struct RecordStamp {
  AuditStamp audit;
  std::string station;
};

// The record of a unit's run (the unit has a variant).
UnitRecord MakeUnitRecord(const UnitEntry& unit, const UnitEnd& end, const RecordStamp& stamp);

// The record as one JSON object: the audit line's keys and values, and
// station, unit, usb_path, image_sha256 (no "version": the store's schema
// has its own).
nlohmann::json RecordObject(const UnitRecord& record);

}  // namespace kqcli
