#pragma once
// Why a unit's run failed, worked out once below both front ends; the window
// and the console only word it for their users. The classification is a
// pure function of what the run left and of what the system showed
// (system_facts.h looks at the system), so that it can be tested as a table.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/update_status.h"
#include "platform/device_holders.h"
#include "serial/bridge_census.h"

namespace diagnosis {

enum class Kind : uint8_t {
  None,  // nothing failed, or nothing to say beyond the log's own lines
  // No port was found to open.
  NoUnit,
  DriverNotBound,  // a unit's bridge is attached without a serial port
  // A port that would not open, NoDevice to ConnectFailed (IsOpenFailure);
  // the first five are local ports only.
  NoDevice,
  IsDirectory,
  NotATerminal,
  Permission,
  OpenFailed,  // any other reason of a local port
  InUse,        // held by another program, or the server serves another client
  LineRefused,  // the driver or the server will not set the unit's line
  Refused,      // from here on network ports only
  HostUnknown,
  NoRoute,
  Timeout,
  NotRfc2217,
  ConnectionClosed,  // the server closed the connection during the open
  ConnectFailed,     // any other reason of a network port
  // The run ended while the flash was being erased or written.
  FlashIncomplete,
};

// How a run whose flash was left incomplete came to its end.
enum class Stop : uint8_t { Failed, Interrupted, Unplugged };

// What a run left behind, as its front end knows it.
struct RunLeft {
  UpdateOutcome outcome;
  UpdatePhase phase = UpdatePhase::None;  // the phase the run was in when it ended
  bool flashIncomplete = false;           // it ended while the flash was erased or written
  Stop stop = Stop::Failed;
  bool anyUnitFound = false;              // a probe found a unit of either variant
  std::vector<int32_t> lookedFor;         // the unit types discovery looked for
};

// Whether a phase erases or writes the flash.
bool WritesFlash(UpdatePhase phase);

// What an update that ended with this outcome and progress left.
RunLeft LeftBy(const UpdateOutcome& outcome, const UpdateProgress& progress);

// A run that found no port of these unit types to open.
RunLeft NothingFound(std::vector<int32_t> lookedFor);

// What the system showed about the failure, looked at right after it.
struct SystemFacts {
  std::vector<platform::DeviceHolder> holders;  // of a busy local port, those that can be seen
  bool ruleCovers = false;     // the port is a unit's bridge, which the udev rule covers
  bool ruleInstalled = false;  // the rule is in one of udev's rules folders
  BridgeCensus census;         // the bridges attached, for a run that found no port
};

struct UsbIds {
  uint16_t vid = 0;
  uint16_t pid = 0;
  const char* name = "";  // the variant's name
};

struct Diagnosis {
  Kind kind = Kind::None;
  // A port that would not open.
  std::string device;  // as it was named: a node, a COM port or rfc2217://HOST:PORT
  int osError = 0;     // the open's error number
  bool network = false;
  std::string host;    // of a network port, without brackets
  uint16_t port = 0;
  SystemFacts seen;
  const char* groupToJoin = nullptr;  // no permission on a covered port, the rule installed
  // No port found.
  std::vector<UsbIds> lookedFor;
  bool anyUnitFound = false;
  // The flash left incomplete.
  UpdatePhase phase = UpdatePhase::None;
  Stop stop = Stop::Failed;
};

// The kind and facts of what a run left, with what the system showed. A
// failed open without a device is discovery's (a port number it found had
// no node): no port was found.
Diagnosis Diagnose(const RunLeft& left, const SystemFacts& seen);

// A port that would not open, of any kind.
bool IsOpenFailure(Kind kind);

// The stable word for a kind, for records and events ("permission",
// "in_use", ...); "" for None.
const char* CauseWord(Kind kind);

}  // namespace diagnosis
