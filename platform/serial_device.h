#pragma once
// A serial device node opened exclusively, in raw mode, with reads that
// complete through interval / multiplier / constant time-outs and writes
// bounded by a wait limit. (Filled in by the serial layer.)
#include <cstdint>

namespace platform {

class SerialDevice {
 public:
  SerialDevice() = default;
  ~SerialDevice();
  SerialDevice(const SerialDevice&) = delete;
  SerialDevice& operator=(const SerialDevice&) = delete;

  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace platform
