#pragma once
// The name of a serial port on another machine: "rfc2217://HOST:PORT", HOST
// a host name, an IPv4 address or a bracketed IPv6 address ("[::1]"), PORT
// the TCP port (1 to 65535) where an RFC 2217 server (ser2net, say) serves
// the unit's serial line. The scheme's letters may be of either case.
#include <cstdint>
#include <string>

namespace platform {

inline constexpr char kNetworkPortScheme[] = "rfc2217://";

// How long a connect to such a port may take, the name's look-up aside.
inline constexpr int kNetworkConnectTimeoutMs = 5000;

// Whether a port name begins with the scheme (well formed or not).
bool IsNetworkPortName(const std::string& name);

struct NetworkPortName {
  std::string host;  // without the brackets of an IPv6 address
  uint16_t port = 0;
};

// Splits a well formed name; false with a reason (which does not repeat
// the name) for anything else: no host, characters no host name has, an
// IPv6 address without brackets (the reason then shows them), no port or
// one out of range, anything after the port.
bool ParseNetworkPortName(const std::string& name, NetworkPortName& parsed, std::string& error);

// Whether a name that is no network port's nearly is one: HOST:PORT without
// the scheme, or another scheme's "NAME://...". A name that begins with "/"
// never is (a device path may hold colons: /dev/serial/by-path/...). form:
// the name to use instead, with the name's own host and port where they
// read as such, else the pattern.
bool NearNetworkPortName(const std::string& name, std::string& form);

}  // namespace platform
