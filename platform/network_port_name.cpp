/*
 * Checks and splits the names of ports on other machines, and suggests the right form for names
 * that come close. ParseNetworkPortName cuts off the scheme, finds the end of the host, then has
 * ValidHost and ParsePort judge the two halves; its result is written only when both pass.
 * WithScheme goes the other way, from a bare host and port to the full name, and serves both the
 * suggestions of NearNetworkPortName and the hint about missing brackets. Nothing is looked up or
 * connected here.
 */
#include "platform/network_port_name.h"


namespace platform {
namespace {

// The array's size counts its closing zero, hence one less: 10 characters.
constexpr size_t kSchemeLength = sizeof kNetworkPortScheme - 1;
constexpr size_t kMaxHostLength = 253;  // the longest name DNS has

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// An IPv6 address, with a zone ("%eth0") if any; the system checks the rest.
bool IsAddressCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
         c == '.';
}

// Up to the first '%' a bracketed host may hold address characters only; after it the zone follows
// the rules of a name, so "fe80::1%eth0" passes and a second '%' does not.
bool ValidHost(const std::string& host, bool bracketed) {
  if (host.empty() || host.size() > kMaxHostLength) return false;
  bool zone = false;
  for (char c : host) {
    if (bracketed && !zone && c == '%') {
      zone = true;
    } else if (!(bracketed && !zone ? IsAddressCharacter(c) : IsNameCharacter(c))) {
      return false;
    }
  }
  return !bracketed || host.find(':') != std::string::npos;
}

bool ParsePort(const std::string& text, uint16_t& port) {
  // Five digits keep the value at 99999 at most, so the sum cannot overflow; port is left alone on
  // failure.
  if (text.empty() || text.size() > 5) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

bool AllOf(const std::string& text, bool (*allowed)(char)) {
  for (char c : text) {
    if (!allowed(c)) return false;
  }
  return true;
}

bool IsSchemeCharacter(char c) { return IsNameCharacter(c) || c == '+'; }

// "HOST:PORT" as the name would be written with the scheme; empty where it
// is not one: an IPv6 address gets its brackets.
std::string WithScheme(const std::string& hostAndPort) {
  const size_t colon = hostAndPort.rfind(':');
  uint16_t port = 0;
  if (colon == std::string::npos || colon == 0 || !ParsePort(hostAndPort.substr(colon + 1), port)) return "";
  std::string host = hostAndPort.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.size() > kMaxHostLength) return "";
  const bool address = host.find(':') != std::string::npos;
  if (address ? !AllOf(host, IsAddressCharacter) : !ValidHost(host, false)) return "";
  return std::string(kNetworkPortScheme) + (address ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace

bool NearNetworkPortName(const std::string& name, std::string& form) {
  if (name.empty() || name[0] == '/' || IsNetworkPortName(name)) return false;
  const size_t scheme = name.find("://");
  if (scheme != std::string::npos && scheme > 0 && AllOf(name.substr(0, scheme), IsSchemeCharacter)) {
    form = WithScheme(name.substr(scheme + 3));
    if (form.empty()) form = std::string(kNetworkPortScheme) + "HOST:PORT";
    return true;
  }
  // Here form is overwritten even when the answer is false; it is then empty.
  form = WithScheme(name);
  return !form.empty();
}

bool IsNetworkPortName(const std::string& name) {
  if (name.size() < kSchemeLength) return false;
  for (size_t i = 0; i < kSchemeLength; ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kNetworkPortScheme[i]) return false;
  }
  return true;
}

bool ParseNetworkPortName(const std::string& name, NetworkPortName& parsed, std::string& error) {
  if (!IsNetworkPortName(name)) {
    error = "a network port is named rfc2217://HOST:PORT";
    return false;
  }
  const std::string rest = name.substr(kSchemeLength);
  const bool bracketed = !rest.empty() && rest[0] == '[';
  const size_t hostEnd = bracketed ? rest.find(']') : rest.rfind(':');
  if (hostEnd == std::string::npos) {
    error = bracketed ? "the IPv6 address has no closing bracket" : "the port number is missing";
    return false;
  }
  const std::string host = bracketed ? rest.substr(1, hostEnd - 1) : rest.substr(0, hostEnd);
  if (!ValidHost(host, bracketed)) {
    // An unbracketed address was cut at its last colon and failed as a host; only for an address
    // does WithScheme put in a '[', which tells this case from other bad hosts.
    const std::string withBrackets = bracketed ? "" : WithScheme(rest);
    if (withBrackets.find('[') != std::string::npos) {
      error = "an IPv6 address goes in brackets: " + withBrackets;
      return false;
    }
    error = bracketed ? "the IPv6 address is not one"
                      : "the host is empty or has characters no host name has";
    return false;
  }
  const size_t colon = bracketed ? hostEnd + 1 : hostEnd;
  if (colon >= rest.size() || rest[colon] != ':' || !ParsePort(rest.substr(colon + 1), parsed.port)) {
    error = "the port number is missing or not one from 1 to 65535";
    return false;
  }
  parsed.host = host;
  return true;
}

}  // namespace platform
