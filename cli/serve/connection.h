#pragma once
// One connection the web server accepted, as its thread serves it: the
// request's head read and judged before the web library sees a byte of it
// (request_head.h), then the library's reads and writes, each within its
// limit. What came after a head (a pipelined request) waits for the next
// one. A refusal is answered at once: a short answer, the sending side
// closed, and what the client still sends read and dropped for a moment,
// so that it reads the answer rather than a reset.
#include <array>
#include <chrono>
#include <cstddef>
#include <string>

#include "cli/serve/request_head.h"
#include "platform/socket_io.h"

namespace kqcli::serve {

class Connection {
 public:
  // ioWaitMs: the longest a read or a write of a request waits.
  Connection(platform::SocketHandle socket, int ioWaitMs) : socket_(socket), ioWaitMs_(ioWaitMs) {}

  // Reads a request's head: its first byte within idleMs, all of it within
  // headMs of that. NeedMore when the time ran out or the client closed.
  HeadCheck ReadHead(int idleMs, int headMs);

  // What the library reads: first what is held, then the socket; -1 when
  // nothing came in time, 0 at the end.
  long Read(char* buffer, size_t size);
  // All of bytes, or -1 when the client did not take them in time.
  long Write(const char* bytes, size_t size);
  bool Readable() const;
  bool Writable() const;

  // Answers status with a short text (headers: extra lines, each ending in
  // CR LF) and lets the client read it (see above).
  void Refuse(int status, const std::string& headers);

  platform::SocketHandle Socket() const { return socket_; }

 private:
  using Clock = std::chrono::steady_clock;
  bool Receive(Clock::time_point deadline);

  platform::SocketHandle socket_;
  const int ioWaitMs_;
  std::array<char, kMaxHeadBytes> held_{};  // received, not yet read
  size_t heldFrom_ = 0;
  size_t heldTo_ = 0;
};

// The reason phrase of the statuses the server gives.
const char* StatusText(int status);

}  // namespace kqcli::serve
