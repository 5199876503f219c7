#pragma once
// The network line's trace: a line for each call on the line and each step
// of its telnet negotiation, "[NET]  " first, through the debug channel
// (debug_output.h). Nothing is formatted while tracing is off, so that a
// line that moves tens of thousands of frames pays nothing for it.
#include <cstddef>
#include <cstdint>

namespace platform {

// printf-style; the text is cut at 200 characters.
void TraceNetwork(const char* format, ...) __attribute__((format(printf, 1, 2)));

struct LineSettings;

// "WHAT: 230400 bit/s, 8 data bits, parity none, stop bits 1".
void TraceLineSettings(const char* what, const LineSettings& settings);

// Up to 16 bytes in hex, then how many more: "D8 01 2B", "FF FF ... (+300)".
struct HexBytes {
  HexBytes(const uint8_t* bytes, size_t count);
  char text[80];
};

// Telnet's words for a negotiation command (WILL, WONT, DO, DONT) and an
// option; an option without a word of its own gets its number.
const char* TelnetVerbName(uint8_t verb);
struct TelnetOptionName {
  explicit TelnetOptionName(uint8_t option);
  char text[24];
};

// The COM port option's words for a command (SET-BAUDRATE, PURGE-DATA, ...).
const char* ComPortCommandName(uint8_t command);

}  // namespace platform
