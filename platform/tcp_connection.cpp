/*
 * Closes a TCP connection in order: ends sending, drains input, then closes.
 */
#include "platform/tcp_connection.h"

#include <chrono>

#include "platform/read_deadline.h"

namespace platform {

void TcpConnection::CloseGracefully(int waitMs) {
  if (socket_ == kNone) return;
  const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(waitMs);
  if (ShutDownSending()) {
    uint8_t rest[256];
    int error = 0;
    while (Wait(false, MillisLeft(deadline), error) > 0) {
      const long n = Receive(rest, sizeof rest, error);
      // -1 only means nothing is there now, so the loop waits again.
      if (n == 0 || n == -2) break;
    }
  }
  Close();
}

}  // namespace platform
