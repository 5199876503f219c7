#pragma once
// A TCP connection for a serial port on the network: resolved and connected
// within a time limit, with Nagle's delay off (every frame leaves at once),
// non-blocking. Errors are errno values on both systems (Windows codes
// mapped): ENOENT host unknown, ECONNREFUSED, EHOSTUNREACH, ENETUNREACH,
// ETIMEDOUT, ECONNRESET, EPIPE, else mostly EIO. One file per platform
// folder.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class TcpConnection {
 public:
  TcpConnection() = default;
  ~TcpConnection() { Close(); }
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Connects to the first address of host that takes the connection within
  // what is left of timeoutMs; false with the error and the system's words.
  // The name service's own time-outs bound the look-up of a name.
  bool Connect(const std::string& host, uint16_t port, int timeoutMs, int& error,
               std::string& reason);
  bool IsOpen() const { return socket_ != kNone; }
  void Close();
  // Tells the server that nothing more comes, and waits up to waitMs for it
  // to close its side (what it still sends is dropped), then closes: a
  // server that serves one client at a time has let go of its port once it
  // closed.
  void CloseGracefully(int waitMs);

  // Waits up to waitMs (-1: without limit) until bytes (or the end) can be
  // received, or bytes sent: 1 ready, 0 the time ran out, -1 failed.
  int Wait(bool forSending, int waitMs, int& error);
  // Bytes received (> 0), 0 when the server closed the connection, -1 when
  // none are there now, -2 on failure.
  long Receive(uint8_t* buffer, size_t room, int& error);
  // Bytes taken (0 when the system's buffer is full), -1 on failure.
  long Send(const uint8_t* bytes, size_t count, int& error);

 private:
  bool ShutDownSending();

  static constexpr intptr_t kNone = -1;
  intptr_t socket_ = kNone;
};

}  // namespace platform
