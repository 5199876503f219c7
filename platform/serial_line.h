#pragma once
// The private side of SerialDevice: one implementation per kind of port (a
// terminal node, a COM port, a port on the network), behind the same
// operations and time-out rules. SerialDevice forwards to the line that
// MakeSerialLine chose for the port's name; nothing above platform/ sees
// this header.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/serial_settings.h"

namespace platform {

class SerialLine {
 public:
  explicit SerialLine(std::string path) : path_(std::move(path)) {}
  virtual ~SerialLine() = default;
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  // The operations of SerialDevice, with its contracts; only called while
  // the line is open, except Open itself.
  virtual bool Open() = 0;
  virtual bool GetLineSettings(LineSettings& settings) = 0;
  virtual bool SetLineSettings(const LineSettings& settings) = 0;
  // The stored time-outs, unless the line keeps them elsewhere (a driver).
  virtual bool GetTimeouts(Timeouts& timeouts) {
    timeouts = timeouts_;
    return true;
  }
  virtual bool SetTimeouts(const Timeouts& timeouts) {
    timeouts_ = timeouts;
    return true;
  }
  // Lines that keep the unit's bytes in a queue of their own (kMaxQueueSize)
  // refuse larger ones; a driver with queues of its own overrides this.
  virtual bool SetQueueSizes(uint32_t input, uint32_t output);
  virtual bool Write(const uint8_t* bytes, uint32_t count, uint32_t waitMs) = 0;
  virtual bool Read(uint8_t* buffer, uint32_t count, uint32_t room, uint32_t& received) = 0;
  virtual bool InputWaiting(uint32_t waitMs, bool& waiting) = 0;
  virtual void PurgeTransmit() = 0;
  virtual void PurgeReceive() = 0;

  const std::string& Path() const { return path_; }
  const Timeouts& CurrentTimeouts() const { return timeouts_; }
  int LastErrno() const { return lastErrno_; }
  const char* LastReason() const { return lastReason_; }

 protected:
  // Keeps the error and "PATH: what" as the reason; returns false.
  bool Fail(int error, const char* what);
  // Whether the settings are within what any line can have (a rate, 5 to 8
  // data bits, the five parities, the three stop sizes); fails with EINVAL
  // and the reason when not.
  bool InRange(const LineSettings& settings);

  Timeouts timeouts_;

 private:
  std::string path_;
  int lastErrno_ = 0;
  char lastReason_[160] = "";
};

// The line for a port's name: a network port for "rfc2217://HOST:PORT",
// else the system's own serial device. The one place that decides.
std::unique_ptr<SerialLine> MakeSerialLine(const std::string& path);

// The system's own serial device for a node or port name (one per platform
// folder).
std::unique_ptr<SerialLine> MakeLocalLine(const std::string& path);

// A port on the network, served over RFC 2217 (network_line.cpp).
std::unique_ptr<SerialLine> MakeNetworkLine(const std::string& path);

}  // namespace platform
