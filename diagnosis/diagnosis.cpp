/*
 * Turns what a run left behind into a Kind and the facts needed to word it. LeftBy describes an
 * update that ran and NothingFound a search without a port; Diagnose takes either, together with
 * the system facts. It tests for an incomplete flash first, then handles failures to open the
 * serial port, by error number when a device is named and as a missing port otherwise. Other
 * outcomes keep Kind::None. No state is kept between calls.
 */
#include "diagnosis/diagnosis.h"

#include <cerrno>
#include <utility>

#include "diagnosis/udev_rule.h"
#include "platform/network_port_name.h"
#include "product/unit_variants.h"

namespace diagnosis {
namespace {

// Local and network opens need separate tables because they share error numbers with different
// meanings: ENOENT is a missing device node here but an unknown host in NetworkOpenKind.
Kind LocalOpenKind(int error) {
  switch (error) {
    case ENOENT: return Kind::NoDevice;
    case EISDIR: return Kind::IsDirectory;
    case ENOTTY: return Kind::NotATerminal;
    case EACCES:
    case EPERM: return Kind::Permission;
    case EBUSY:
    case EWOULDBLOCK: return Kind::InUse;
    case EINVAL: return Kind::LineRefused;
    default: return Kind::OpenFailed;
  }
}

// The errno values the network line gives (platform/serial_device.h).
Kind NetworkOpenKind(int error) {
  switch (error) {
    case ECONNREFUSED: return Kind::Refused;
    case ENOENT: return Kind::HostUnknown;
    case EHOSTUNREACH:
    case ENETUNREACH: return Kind::NoRoute;
    case ETIMEDOUT: return Kind::Timeout;
    case EPROTO: return Kind::NotRfc2217;
    case EBUSY:
    case EWOULDBLOCK: return Kind::InUse;
    case EINVAL: return Kind::LineRefused;
    case ECONNRESET: return Kind::ConnectionClosed;
    default: return Kind::ConnectFailed;
  }
}

// The device name, not the error, decides which table applies. host and port are filled for
// network names only.
void DiagnoseOpen(const UpdateOutcome& outcome, Diagnosis& d) {
  d.device = outcome.device;
  d.network = platform::IsNetworkPortName(outcome.device);
  if (!d.network) {
    d.kind = LocalOpenKind(outcome.osError);
    // The rule lets the group in: joining it is the way for a port it covers.
    if (d.kind == Kind::Permission && d.seen.ruleCovers && d.seen.ruleInstalled) {
      // Stays null unless the rule both covers the port and is installed, because group membership
      // helps only through the rule.
      d.groupToJoin = kUdevRuleGroup;
    }
    return;
  }
  d.kind = NetworkOpenKind(outcome.osError);
  platform::NetworkPortName parsed;
  std::string why;
  platform::ParseNetworkPortName(outcome.device, parsed, why);  // a name it refuses never got this far
  d.host = parsed.host;
  d.port = parsed.port;
}

void DiagnoseNoPort(const RunLeft& left, Diagnosis& d) {
  // A single unit bridge without a port is enough for DriverNotBound; NoUnit is left for a census
  // that counted none.
  d.kind = d.seen.census.unitBridgesWithoutPort > 0 ? Kind::DriverNotBound : Kind::NoUnit;
  d.anyUnitFound = left.anyUnitFound;
  for (int32_t type : left.lookedFor) {
    const UnitVariant* variant = FindUnitVariant(type);
    // Unknown types are skipped, so this list can be shorter than left.lookedFor. The name is
    // stored as a pointer, not a copy.
    if (variant != nullptr) d.lookedFor.push_back({UNIT_VID, variant->productId, variant->name});
  }
}

}  // namespace

// LeftBy derives flashIncomplete from this test, so a new phase that changes the flash must be
// added here or its failures would not be diagnosed as FlashIncomplete.
bool WritesFlash(UpdatePhase phase) { return phase == UpdatePhase::Erase || phase == UpdatePhase::Program; }

RunLeft LeftBy(const UpdateOutcome& outcome, const UpdateProgress& progress) {
  RunLeft left;
  left.outcome = outcome;
  left.phase = progress.phase;
  // A failure in Program sets this, one in a phase that only reads does not. stop, anyUnitFound
  // and lookedFor keep their defaults for the caller to fill.
  left.flashIncomplete = outcome.result == UpdateResult::Failed && WritesFlash(progress.phase);
  return left;
}

// Builds the outcome so that Diagnose takes its serial-open path, and with no device named goes on
// to DiagnoseNoPort.
RunLeft NothingFound(std::vector<int32_t> lookedFor) {
  RunLeft left;
  left.outcome.result = UpdateResult::Failed;
  left.outcome.layer = FailedLayer::SerialOpen;
  left.outcome.cause = FailureCause::Port;
  left.lookedFor = std::move(lookedFor);
  return left;
}

Diagnosis Diagnose(const RunLeft& left, const SystemFacts& seen) {
  Diagnosis d;
  d.seen = seen;
  d.phase = left.phase;
  d.stop = left.stop;
  // Tested before the outcome's result, so a front end that sets the flag itself, say for an
  // interrupted run, gets FlashIncomplete even if the result is not Failed.
  if (left.flashIncomplete) {
    d.kind = Kind::FlashIncomplete;
    return d;
  }
  const UpdateOutcome& outcome = left.outcome;
  if (outcome.result != UpdateResult::Failed || outcome.layer != FailedLayer::SerialOpen) return d;
  // An error number without a device is discovery's: a port number it
  // found had no device node (a bridge whose driver is not bound).
  d.osError = outcome.osError;
  if (!outcome.device.empty()) {
    DiagnoseOpen(outcome, d);
  } else {
    DiagnoseNoPort(left, d);
  }
  return d;
}

// Depends on the order of the enumerators: a new open failure must be declared between NoDevice
// and ConnectFailed. DriverNotBound lies just outside, as no port was there to open.
bool IsOpenFailure(Kind kind) { return kind >= Kind::NoDevice && kind <= Kind::ConnectFailed; }

const char* CauseWord(Kind kind) {
  // Has no default, so that a compiler can warn when a new Kind lacks its word; the return after
  // the switch serves values outside the enumerators.
  switch (kind) {
    case Kind::None: return "";
    case Kind::NoUnit: return "no_unit";
    case Kind::DriverNotBound: return "driver_not_bound";
    case Kind::NoDevice: return "no_device";
    case Kind::IsDirectory: return "is_directory";
    case Kind::NotATerminal: return "not_a_terminal";
    case Kind::Permission: return "permission";
    case Kind::OpenFailed: return "open_failed";
    case Kind::InUse: return "in_use";
    case Kind::LineRefused: return "line_refused";
    case Kind::Refused: return "refused";
    case Kind::HostUnknown: return "host_unknown";
    case Kind::NoRoute: return "no_route";
    case Kind::Timeout: return "timeout";
    case Kind::NotRfc2217: return "not_rfc2217";
    case Kind::ConnectionClosed: return "connection_closed";
    case Kind::ConnectFailed: return "connect_failed";
    case Kind::FlashIncomplete: return "flash_incomplete";
  }
  return "";
}

}  // namespace diagnosis
