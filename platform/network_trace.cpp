/*
 * Turns the events of a network line into trace text. TraceNetwork is the one way out to the debug
 * channel; TraceLineSettings passes through it, and the rest supplies words and hex for its
 * arguments. HexBytes and TelnetOptionName hold their text in themselves, so a pointer to it is
 * good only while the object lives.
 */
#include "platform/network_trace.h"

#include <cstdarg>
#include <cstdio>

#include "platform/debug_output.h"
#include "platform/serial_device.h"
#include "platform/telnet_session.h"

namespace platform {
namespace {

constexpr size_t kShownBytes = 16;

}  // namespace

void TraceNetwork(const char* format, ...) {
  // The caller's arguments are worked out before this test, so costly ones such as HexBytes need a
  // TraceEnabled check of their own at the call.
  if (!TraceEnabled()) return;
  char text[208] = "[NET]  ";
  va_list args;
  va_start(args, format);
  // Writing starts after the seven characters of the prefix.
  std::vsnprintf(text + 7, sizeof text - 7, format, args);
  va_end(args);
  DebugOutput(text);
}

void TraceLineSettings(const char* what, const LineSettings& settings) {
  static const char* const kParity[] = {"none", "odd", "even", "mark", "space"};
  static const char* const kStop[] = {"1", "1.5", "2"};
  TraceNetwork("%s: %u bit/s, %u data bits, parity %s, stop bits %s", what,
               static_cast<unsigned>(settings.baudRate), static_cast<unsigned>(settings.dataBits),
               settings.parity < 5 ? kParity[settings.parity] : "?", settings.stopBits < 3 ? kStop[settings.stopBits] : "?");
}

// Sixteen bytes take 47 characters and the longest count adds 28, so the 80 of text suffice and at
// stays inside it; no bytes leave an empty string.
HexBytes::HexBytes(const uint8_t* bytes, size_t count) {
  size_t at = 0;
  text[0] = '\0';
  for (size_t i = 0; i < count && i < kShownBytes; ++i) {
    at += static_cast<size_t>(std::snprintf(text + at, sizeof text - at, i ? " %02X" : "%02X", bytes[i]));
  }
  if (count > kShownBytes) {
    std::snprintf(text + at, sizeof text - at, " ... (+%lu)", static_cast<unsigned long>(count - kShownBytes));
  }
}

const char* TelnetVerbName(uint8_t verb) {
  switch (verb) {
    case telnet::kWill: return "WILL";
    case telnet::kWont: return "WONT";
    case telnet::kDo: return "DO";
    case telnet::kDont: return "DONT";
    default: return "?";
  }
}

TelnetOptionName::TelnetOptionName(uint8_t option) {
  const char* name = nullptr;
  switch (option) {
    case telnet::kBinary: name = "BINARY"; break;
    case telnet::kEcho: name = "ECHO"; break;
    case telnet::kSuppressGoAhead: name = "SUPPRESS-GO-AHEAD"; break;
    case telnet::kComPort: name = "COM-PORT-OPTION"; break;
    default: break;
  }
  if (name != nullptr) {
    std::snprintf(text, sizeof text, "%s", name);
  } else {
    std::snprintf(text, sizeof text, "option %u", static_cast<unsigned>(option));
  }
}

const char* ComPortCommandName(uint8_t command) {
  // A command's code is its place in this table, so the order must not change.
  static const char* const kNames[kComPortCommands] = {
      "SIGNATURE",          "SET-BAUDRATE",        "SET-DATASIZE",         "SET-PARITY",
      "SET-STOPSIZE",       "SET-CONTROL",         "NOTIFY-LINESTATE",     "NOTIFY-MODEMSTATE",
      "FLOWCONTROL-SUSPEND", "FLOWCONTROL-RESUME", "SET-LINESTATE-MASK",   "SET-MODEMSTATE-MASK",
      "PURGE-DATA"};
  return command < kComPortCommands ? kNames[command] : "?";
}

}  // namespace platform
