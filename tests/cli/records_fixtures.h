#pragma once
// Records made by the tests: one call per run with the fields that matter
// to a case, and a serial number that no text field should change.
#include <string>

#include "cli/records/unit_record.h"

namespace recordstest {

// Quotes, markup, control bytes (no NUL) and a byte outside UTF-8.
inline const std::string kOddSerial = "K\"Q'<b>&amp;</b>,\x01\x1b[2J\t\r\n\x7f\xff;--";

inline kqcli::UnitRecord Record(const std::string& station, const std::string& serial, const std::string& result,
                             double seconds, const std::string& time, int attempt = 1,
                             const std::string& phase = "verify", const std::string& error = "") {
  kqcli::UnitRecord r;
  r.station = station;
  r.runId = "run-" + station;
  r.unit = kqcli::DeviceTextOf(serial).text;
  r.attempt = attempt;
  r.time = time;
  r.host = kqcli::DeviceTextOf("host-" + station);
  r.serial = kqcli::DeviceTextOf(serial);
  r.path = kqcli::DeviceTextOf("/dev/ttyUSB0");
  r.usbPath = kqcli::DeviceTextOf("1-2");
  r.variant = "ferro";
  r.result = result;
  r.exitCode = result == "verified" ? 0 : 1;
  r.buildBefore = 12;
  if (result == "verified") r.buildAfter = 13;
  r.error = kqcli::DeviceTextOf(error);
  r.phase = phase;
  r.flashIncomplete = phase == "program" && result != "verified";
  if (r.flashIncomplete) r.finishCommand = kqcli::DeviceTextOf("kq-flash-cli --serial '" + serial + "' --yes");
  r.retry = false;
  r.seconds = seconds;
  r.imageSha256 = std::string(64, 'a');
  r.programVersion = "Version v2.0";
  return r;
}

}  // namespace recordstest
