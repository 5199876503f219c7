#pragma once
// A serial device opened exclusively, in raw mode, with reads that complete
// through interval / multiplier / constant time-outs and writes bounded by a
// wait limit. Every operation returns true on success; on failure LastErrno()
// and LastReason() tell what the system (or the server) said.
//
// The port's name chooses what stands behind it: "rfc2217://HOST:PORT" is a
// serial port on another machine, reached over TCP with the telnet COM port
// option (network_port_name.h); any other name is the system's own device,
// on Linux a terminal node (termios, poll, flock), on Windows a COM port
// opened for overlapped I/O, whose driver completes reads through the same
// time-outs (COMMTIMEOUTS). All keep the same time-out rules.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/serial_settings.h"

namespace platform {

class SerialLine;  // the implementation for the kind of port (serial_line.h)

class SerialDevice {
 public:
  // The largest queue the line discipline holds unread (bytes).
  static constexpr uint32_t kMaxQueueSize = 4096;

  SerialDevice();
  ~SerialDevice();
  SerialDevice(const SerialDevice&) = delete;
  SerialDevice& operator=(const SerialDevice&) = delete;

  bool IsOpen() const;

  // Opens the device node of a port number (see port_names.h).
  bool Open(uint16_t portNumber);
  // Opens a device node: read/write, no controlling terminal, raw mode, and
  // exclusively: a node held by any other opener (this process included) is
  // refused with EWOULDBLOCK (Linux) or EBUSY (Windows, where the driver
  // refuses the second open by itself). On Windows a name "COMn" is taken as
  // the port \\.\COMn. A network port ("rfc2217://HOST:PORT") is connected
  // and negotiated; its failures are errno values too: ENOENT host unknown,
  // ECONNREFUSED, EHOSTUNREACH or ENETUNREACH no route, ETIMEDOUT no answer
  // in time, EPROTO not an RFC 2217 server, EBUSY the server's port is in use,
  // ECONNRESET the server closed the connection.
  bool OpenPath(const std::string& path);
  void Close();

  bool GetLineSettings(LineSettings& settings);
  // Sets the four fields, keeping every other terminal setting (flow
  // control included); fails when the driver did not take all four (a
  // pseudo-terminal, for one, only carries 8 data bits without parity).
  bool SetLineSettings(const LineSettings& settings);

  bool GetTimeouts(Timeouts& timeouts);
  // The time-outs in force, also readable through a const reference.
  const Timeouts& CurrentTimeouts() const;
  bool SetTimeouts(const Timeouts& timeouts);

  // Refuses queues larger than kMaxQueueSize.
  bool SetQueueSizes(uint32_t input, uint32_t output);

  // Sends all count bytes, or fails once waitMs have passed (a partial write
  // is a failure) or at once when the other end has hung up.
  bool Write(const uint8_t* bytes, uint32_t count, uint32_t waitMs);

  // Reads up to count bytes through the time-outs. True with received > 0
  // when bytes came, true with received 0 when the time-outs elapsed with
  // none; false when the read failed or the other end hung up. The limits
  // hold whatever terminal settings another opener has made.
  bool Read(uint8_t* buffer, uint32_t count, uint32_t& received) {
    return Read(buffer, count, count, received);
  }
  // The same, but buffer holds room bytes (room >= count) and the line may
  // fill them: bytes already queued behind the count come along, so that
  // received > count tells the caller more arrived than it asked for. The
  // read still ends once count bytes are in.
  bool Read(uint8_t* buffer, uint32_t count, uint32_t room, uint32_t& received);

  // Whether bytes wait to be read, now or within waitMs: true with waiting
  // set; false when the line failed. Nothing is read.
  bool InputWaiting(uint32_t waitMs, bool& waiting);

  // Discards what is queued in one direction.
  void PurgeTransmit();
  void PurgeReceive();

  // Why the last failed operation failed: the system's error number and a
  // short text naming the device node. On Windows the system's error code is
  // given as the nearest errno value (ENOENT: no such port; EBUSY: held by
  // another program, which Windows tells as "access denied"; else mostly
  // EIO); the reason names the code itself.
  int LastErrno() const { return lastErrno_; }
  const char* LastReason() const { return lastReason_; }
  const std::string& Path() const { return path_; }

 private:
  bool Fail(int error, const char* what);
  // Keeps the line's reason when ok is false; returns ok.
  bool Kept(bool ok);

  std::unique_ptr<SerialLine> line_;  // null while no port is open
  std::string path_;
  int lastErrno_ = 0;
  char lastReason_[160] = "";
};

// For a program about to end from another thread than the one using its
// ports (a signal's watcher): clears the exclusive mode of every device this
// process holds, so that the next opener (another user too) is not refused
// once the exit has closed them; no device is made exclusive afterwards.
// The descriptors themselves close with the process.
void ReleaseHeldDevicesForExit();

}  // namespace platform
