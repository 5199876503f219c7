#pragma once
// A whole count of bytes read through a serial device, for tests.
#include <cstdint>

#include "platform/serial_device.h"

namespace testpty {

// Reads until count bytes came or a read brought none; whether all came.
inline bool ReadAll(platform::SerialDevice& device, uint8_t* buffer, uint32_t count) {
  uint32_t total = 0;
  uint32_t received = 0;
  while (total < count && device.Read(buffer + total, count - total, received) && received > 0) {
    total += received;
  }
  return total == count;
}

}  // namespace testpty
