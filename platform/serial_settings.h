#pragma once
// The settings of a serial line: its parameters and its time-outs, shared by
// the serial device and the lines behind it (serial_line.h).
#include <cstdint>

namespace platform {

// Line parameters in the codes a classic comm-state block uses.
struct LineSettings {
  uint32_t baudRate = 0;  // bit/s
  uint8_t dataBits = 8;   // 5 to 8
  uint8_t parity = 0;     // 0 none, 1 odd, 2 even, 3 mark, 4 space
  uint8_t stopBits = 0;   // 0 one, 1 one and a half, 2 two
};

// Read and write time-outs in milliseconds. A read of n bytes ends with what
// has arrived once readConstant + n * readMultiplier ms have passed since it
// began, or once readInterval ms pass after a byte with no further byte.
// A field of 0 turns that limit off. The write fields are only stored:
// writes are bounded by the wait limit given to Write.
struct Timeouts {
  uint32_t readInterval = 0;
  uint32_t readMultiplier = 0;
  uint32_t readConstant = 0;
  uint32_t writeMultiplier = 0;
  uint32_t writeConstant = 0;
};

}  // namespace platform
