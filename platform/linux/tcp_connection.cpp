/*
 * Opens a TCP connection within a time limit and moves bytes over it without blocking. Connect
 * resolves the host, tries its addresses in turn and keeps the first socket that connects in
 * socket_, which the other methods then use. That socket stays non-blocking, so a caller pairs
 * Wait with Receive or Send.
 */
#include "platform/tcp_connection.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "platform/read_deadline.h"

namespace platform {
namespace {

struct AddressList {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// A look-up that failed, as an errno value: a name that does not exist, or
// that the name service cannot tell now, is an unknown host either way.
int LookUpError(int code) {
  // With EAI_SYSTEM the real cause is in errno, so it must be read before another call changes it.
  if (code == EAI_SYSTEM) return errno;
  if (code == EAI_MEMORY) return ENOMEM;
  return ENOENT;
}

// One address: 0 connected, else the errno value.
int ConnectTo(const addrinfo& address, SteadyClock::time_point deadline, int& fd) {
  // Non-blocking, so that the poll below and not the kernel's own connect time sets the limit. The
  // descriptor goes out through fd even on failure, and the caller closes it.
  fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                address.ai_protocol);
  if (fd < 0) return errno;
  if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return 0;
  if (errno != EINPROGRESS) return errno;
  for (;;) {
    pollfd p{fd, POLLOUT, 0};
    // The time left is worked out anew on each pass, so signals cannot stretch the wait.
    const int ready = ::poll(&p, 1, MillisLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return errno;
    if (ready == 0) return ETIMEDOUT;
    // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded (0) or
    // why not.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error;
  }
}

}  // namespace

bool TcpConnection::Connect(const std::string& host, uint16_t port, int timeoutMs, int& error,
                            std::string& reason) {
  Close();
  // One deadline covers the look-up and all addresses: with 3000 ms and a look-up of 1000 ms, the
  // addresses share the remaining 2000 ms.
  const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int lookUp = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (lookUp != 0) {
    error = LookUpError(lookUp);
    reason = ::gai_strerror(lookUp);
    return false;
  }
  std::unique_ptr<addrinfo, AddressList> list(found);
  error = ENOENT;
  for (const addrinfo* address = list.get(); address != nullptr; address = address->ai_next) {
    int fd = -1;
    error = ConnectTo(*address, deadline, fd);
    if (error == 0) {
      // Small writes go out at once instead of waiting for earlier data to be acknowledged.
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      socket_ = fd;
      return true;
    }
    // fd is still negative when the socket itself could not be made.
    if (fd >= 0) ::close(fd);
    if (error == ETIMEDOUT) break;  // no time is left for the next address
  }
  reason = std::strerror(error);
  return false;
}

void TcpConnection::Close() {
  // Makes a repeated Close harmless, and lets Connect call it first whatever the state.
  if (socket_ == kNone) return;
  ::close(static_cast<int>(socket_));
  socket_ = kNone;
}

bool TcpConnection::ShutDownSending() { return ::shutdown(static_cast<int>(socket_), SHUT_WR) == 0; }

// A signal ends the wait early with 0, the same answer as time running out; error is set only with
// -1.
int TcpConnection::Wait(bool forSending, int waitMs, int& error) {
  pollfd p{static_cast<int>(socket_), static_cast<short>(forSending ? POLLOUT : POLLIN), 0};
  const int ready = ::poll(&p, 1, waitMs);
  if (ready < 0 && errno == EINTR) return 0;
  if (ready < 0) {
    error = errno;
    return -1;
  }
  // An error or the end shows as ready: the next receive or send tells it.
  return ready > 0 ? 1 : 0;
}

// Above 0 is a byte count, 0 the peer's end, -1 nothing to read yet, and -2 a failure with its
// cause in error.
long TcpConnection::Receive(uint8_t* buffer, size_t room, int& error) {
  for (;;) {
    const ssize_t n = ::recv(static_cast<int>(socket_), buffer, room, 0);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
    error = errno;
    return -2;
  }
}

// Returns the bytes taken, possibly fewer than count; 0 means the buffer is full, so wait for
// sending and try again.
long TcpConnection::Send(const uint8_t* bytes, size_t count, int& error) {
  for (;;) {
    const ssize_t n = ::send(static_cast<int>(socket_), bytes, count, MSG_NOSIGNAL);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    error = errno;
    return -1;
  }
}

}  // namespace platform
