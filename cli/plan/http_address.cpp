/*
 * Decides whether the text of a web server address or a USB bus path is well formed, by its
 * characters alone: no name is looked up and no socket is opened. ParseHttpAddress splits at the
 * last colon, checks the port, then tries the host as bracketed IPv6, IPv4 and host name in that
 * order, noting whether it is the loopback. Authority goes the other way and puts the brackets
 * back. The checks share Digits, whose length limit keeps the std::stoi calls after it in range.
 */
#include "cli/plan/http_address.h"

#include <algorithm>
#include <cctype>

#include "platform/terminal_text.h"

namespace kqcli {
namespace {

bool Digits(const std::string& text, size_t most) {
  return !text.empty() && text.size() <= most &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Four numbers from 0 to 255, dot-separated; first: the first of them.
bool IsIpv4(const std::string& host, int& first) {
  size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    const size_t dot = part < 3 ? host.find('.', start) : host.size();
    if (dot == std::string::npos) return false;
    const std::string number = host.substr(start, dot - start);
    // Digits goes first because std::stoi throws on empty or non-numeric text. The short form
    // 127.1 never gets this far with its second part: the search for a second dot fails, so it is
    // no IPv4 address.
    if (!Digits(number, 3) || std::stoi(number) > 255) return false;
    if (part == 0) first = std::stoi(number);
    start = dot + 1;
  }
  return start == host.size() + 1;
}

// Hex digits, colons and dots only: the system tells the rest at the bind.
bool LooksLikeIpv6(const std::string& host) {
  return host.find(':') != std::string::npos &&
         std::all_of(host.begin(), host.end(),
                     [](unsigned char c) { return std::isxdigit(c) != 0 || c == ':' || c == '.'; });
}

// A host name: letters, digits, '-' and '.', at most 253 of them; its last
// label not all digits (that is a malformed address).
bool IsName(const std::string& host) {
  const bool characters = !host.empty() && host.size() <= 253 && host.front() != '-' && host.front() != '.' &&
                          std::all_of(host.begin(), host.end(), [](unsigned char c) {
                            return std::isalnum(c) != 0 || c == '-' || c == '.';
                          });
  return characters && !Digits(host.substr(host.rfind('.') + 1), host.size());
}

bool IsLoopbackV6(const std::string& host) {
  return host == "::1" || host == "0:0:0:0:0:0:0:1";
}

}  // namespace

bool ParseHttpAddress(const std::string& text, HttpAddress& address, std::string& error) {
  // The last colon, since an IPv6 host has colons of its own: [::1]:8421 splits into [::1] and
  // 8421.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    error = "--http needs HOST:PORT (e.g. 127.0.0.1:8421), not '" + platform::TerminalText(text, 80) + "'";
    return false;
  }
  std::string host = text.substr(0, colon);
  const std::string port = text.substr(colon + 1);
  if (!Digits(port, 5) || std::stoi(port) > 65535) {
    error = "--http: the port must be a number from 0 to 65535";
    return false;
  }
  HttpAddress parsed;
  parsed.port = static_cast<uint16_t>(std::stoi(port));
  int first = -1;
  if (host.front() == '[') {
    if (host.back() != ']' || !LooksLikeIpv6(host.substr(1, host.size() - 2))) {
      error = "--http: an IPv6 address goes in brackets, e.g. [::1]:8421";
      return false;
    }
    host = host.substr(1, host.size() - 2);
    parsed.loopback = IsLoopbackV6(host);
  } else if (host.find(':') != std::string::npos) {
    error = "--http: an IPv6 address goes in brackets, e.g. [::1]:8421";
    return false;
  } else if (IsIpv4(host, first)) {
    parsed.loopback = first == 127;
  } else if (IsName(host)) {
    parsed.loopback = host == "localhost";
  } else {
    error = "--http: '" + platform::TerminalText(host, 80) + "' is neither an address nor a host name";
    return false;
  }
  parsed.host = host;
  // Written only after the last check, so a failed call leaves the caller's address as it was.
  address = parsed;
  return true;
}

std::string Authority(const std::string& host, uint16_t port) {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool IsUsbBusPath(const std::string& text) {
  // bus "-" port, then "." port for each hub on the way
  const size_t dash = text.find('-');
  if (dash == std::string::npos || !Digits(text.substr(0, dash), 3)) return false;
  size_t start = dash + 1;
  for (;;) {
    const size_t dot = text.find('.', start);
    const std::string port = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // 1-1.2 passes as bus 1 and ports 1 and 2; 1- and 1-1. fail here, as the text after the last
    // separator is empty.
    if (!Digits(port, 3)) return false;
    if (dot == std::string::npos) return true;
    start = dot + 1;
  }
}

}  // namespace kqcli
