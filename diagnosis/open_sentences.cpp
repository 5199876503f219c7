// Why a port would not open, one sentence a cause. A network port's name
// and host come from the command line and are shown escaped.
#include <cstring>

#include "diagnosis/sentences.h"
#include "diagnosis/udev_rule.h"
#include "platform/network_port_name.h"
#include "platform/terminal_text.h"

namespace diagnosis {
namespace {

// Builds the tail of the local in-use sentence. An empty list still yields a tail, saying the
// holder cannot be seen, so the reader is not left to think that nobody holds the port. Holders a
// and b with pids 7 and 9 give ": a (pid 7), b (pid 9)".
std::string Holders(const std::vector<platform::DeviceHolder>& holders) {
  if (holders.empty()) return " (which one cannot be seen without root rights)";
  std::string text = ": ";
  for (size_t i = 0; i < holders.size(); ++i) {
    if (i > 0) text += ", ";
    text += holders[i].name + " (pid " + std::to_string(holders[i].pid) + ")";
  }
  return text;
}

// The rule names the units' own bridges only: any other device keeps the
// owner, group and mode it has.
std::string PermissionSentence(const Diagnosis& d) {
  const std::string opening = "no permission to open " + d.device;
  // The null test has to come before a std::string is built from the pointer. It also comes before
  // the rule test, so a diagnosis with both set tells the user to join the group, not to install
  // the rule.
  if (d.groupToJoin != nullptr) {
    const std::string group = d.groupToJoin;
    // $USER stays as written, for the reader's shell to expand when the command is pasted.
    return opening + "; the udev rule gives it to the user at the local desktop and to the group " + group +
           ": join the group (sudo adduser $USER " + group +
           ") and log in again, or run this at the machine's own desktop session";
  }
  if (d.seen.ruleCovers) {
    return opening + "; install the udev rule " + kUdevRuleSourcePath +
           " as the README describes, then plug the unit in again";
  }
  return opening + ": this user may not open it; check the device's owner, group and mode";
}

std::string LocalSentence(const Diagnosis& d) {
  const std::string& device = d.device;
  switch (d.kind) {
    case Kind::NoDevice:
      return "cannot open " + device + ": there is no such device (is the unit plugged in, and the name right?)";
    case Kind::IsDirectory: return "cannot open " + device + ": it is a directory, not a serial device";
    case Kind::NotATerminal: return "cannot use " + device + ": it is not a serial device (not a terminal)";
    case Kind::Permission: return PermissionSentence(d);
    case Kind::InUse: return device + " is in use by another program" + Holders(d.seen.holders);
    case Kind::LineRefused:
      return "cannot use " + device + ": it will not take the line 230400 bit/s, 8 data bits, no parity, one "
             "stop bit";
    // Kinds without a case here, such as the network-only Refused, are told by osError alone, so
    // it must hold the errno value of the failure. The text strerror returns is copied into the
    // result at once, before a later call can overwrite it.
    default: return "cannot open " + device + ": " + std::strerror(d.osError);
  }
}

std::string NetworkSentence(const Diagnosis& d) {
  const std::string shown = platform::TerminalText(d.device, 120);
  const std::string host = platform::TerminalText(d.host, 100);
  // Whole seconds only: the integer division would show 2500 ms as 2 s. Taking the figure from the
  // timeout constant keeps the sentence right when that changes.
  const std::string seconds = std::to_string(platform::kNetworkConnectTimeoutMs / 1000);
  switch (d.kind) {
    case Kind::Refused:
      return "cannot connect to " + shown + ": the connection was refused (is ser2net running on " + host +
             ", serving port " + std::to_string(d.port) + "?)";
    case Kind::HostUnknown: return "cannot connect to " + shown + ": the host name " + host + " is unknown";
    case Kind::NoRoute:
      return "cannot connect to " + shown + ": there is no route to " + host +
             " (is it switched on, and on a network this machine reaches?)";
    case Kind::Timeout:
      return "cannot connect to " + shown + ": no answer from " + host + " within " + seconds +
             " s (is it switched on? a firewall in the way?)";
    case Kind::NotRfc2217:
      return shown + " does not speak RFC 2217: the server there is no telnet server with the COM port option "
             "(for ser2net, the accepter telnet(rfc2217),tcp,...)";
    // Unlike the local sentence, this one names no holder: LookAtSystem searches for holders only
    // when the port is not a network one.
    case Kind::InUse: return shown + " is in use: its server is serving another client";
    case Kind::LineRefused:
      return "the server of " + shown + " will not set the line to 230400 bit/s, 8 data bits, no parity, one "
             "stop bit";
    case Kind::ConnectionClosed:
      return "the server of " + shown + " closed the connection while the port was being opened";
    default: return "cannot connect to " + shown + ": " + std::strerror(d.osError);
  }
}

}  // namespace

// The network flag alone picks the wording. InUse and LineRefused have a case in both functions,
// so a change to one of these sentences may need its counterpart changed too.
std::string OpenSentence(const Diagnosis& d) { return d.network ? NetworkSentence(d) : LocalSentence(d); }

}  // namespace diagnosis
