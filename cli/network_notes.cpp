/*
 * Turns the error number of a failed network port open into a sentence that names the port and,
 * for several errors, a likely cause to look into. Errors without a sentence of their own fall
 * back to the system's text.
 */
#include "cli/network_notes.h"

#include <cerrno>
#include <cstring>

#include "platform/network_port_name.h"
#include "platform/terminal_text.h"

namespace kqcli {

std::string NetworkOpenReason(int error, const std::string& name) {
  platform::NetworkPortName parsed;
  std::string why;
  // Parsed again just for the host and port in the messages; the result is not needed, as
  // ApplyValue refuses a --port name that does not parse.
  platform::ParseNetworkPortName(name, parsed, why);
  const std::string shown = platform::TerminalText(name, 120);
  const std::string host = platform::TerminalText(parsed.host, 100);
  // Whole seconds by integer division, so 2500 ms would read as 2.
  const std::string seconds = std::to_string(platform::kNetworkConnectTimeoutMs / 1000);
  switch (error) {
    case ECONNREFUSED:
      return "cannot connect to " + shown + ": the connection was refused (is ser2net running on " +
             host + ", serving port " + std::to_string(parsed.port) + "?)";
    // Here the number stands for a failed host lookup; the system's own text for it speaks of a
    // missing file and would mislead.
    case ENOENT:
      return "cannot connect to " + shown + ": the host name " + host + " is unknown";
    case EHOSTUNREACH:
    case ENETUNREACH:
      return "cannot connect to " + shown + ": there is no route to " + host +
             " (is it switched on, and on a network this machine reaches?)";
    case ETIMEDOUT:
      return "cannot connect to " + shown + ": no answer from " + host + " within " + seconds +
             " s (is it switched on? a firewall in the way?)";
    case EPROTO:
      return shown + " does not speak RFC 2217: the server there is no telnet server with the COM "
             "port option (for ser2net, the accepter telnet(rfc2217),tcp,...)";
    case EBUSY:
    case EWOULDBLOCK:
      return shown + " is in use: its server is serving another client";
    case EINVAL:
      return "the server of " + shown + " will not set the line to 230400 bit/s, 8 data bits, no "
             "parity, one stop bit";
    case ECONNRESET:
      return "the server of " + shown + " closed the connection while the port was being opened";
    default:
      return "cannot connect to " + shown + ": " + std::strerror(error);
  }
}

}  // namespace kqcli
