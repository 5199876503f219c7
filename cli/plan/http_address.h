#pragma once
// Where the station's web server listens: --http HOST:PORT. HOST is an IPv4
// address, an IPv6 address in brackets, or a name; PORT 0 takes any free
// port (the station says which). Only an address of this machine's loopback
// (127.0.0.0/8, [::1], localhost) keeps the server to this machine.
#include <cstdint>
#include <string>

namespace kqcli {

struct HttpAddress {
  std::string host;  // without the brackets of an IPv6 address
  uint16_t port = 0;
  bool loopback = false;
};

// False with a one-line reason for a malformed HOST:PORT.
bool ParseHttpAddress(const std::string& text, HttpAddress& address, std::string& error);

// The address as a URL's authority: "127.0.0.1:8421", "[::1]:8421".
std::string Authority(const std::string& host, uint16_t port);

// Whether a USB bus path has the form the system shows: "1-2", "1-1.2.4".
bool IsUsbBusPath(const std::string& text);

}  // namespace kqcli
