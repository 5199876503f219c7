/*
 * Wraps the POSIX socket calls for callers that do their own waiting: WaitSocket is the one that
 * blocks, while ReceiveSome and SendSome pass MSG_DONTWAIT and return at once even on a blocking
 * socket. Calls a signal interrupted are made again, so EINTR does not reach the caller from these
 * three.
 */
#include "platform/socket_io.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

int Fd(SocketHandle socket) { return static_cast<int>(socket); }

}  // namespace

// SO_REUSEADDR counts at bind, so this must come before it; a restarted server can then take its
// port while old connections linger in TIME_WAIT.
void SetListenOptions(SocketHandle socket) {
  const int yes = 1;
  ::setsockopt(Fd(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// On a socket that listens already, a further listen changes just the queue length.
bool WidenBacklog(SocketHandle socket, int backlog) { return ::listen(Fd(socket), backlog) == 0; }

void BoundSendBuffer(SocketHandle socket, int bytes) {
  ::setsockopt(Fd(socket), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

// Gives 1 when ready, 0 when the time is up and -1 on failure; a negative waitMs waits without
// limit.
int WaitSocket(SocketHandle socket, bool forSending, int waitMs) {
  pollfd p{Fd(socket), static_cast<short>(forSending ? POLLOUT : POLLIN), 0};
  for (;;) {
    const int ready = ::poll(&p, 1, waitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return -1;
    // An error or the end shows as ready: the next receive or send tells it.
    return ready > 0 ? 1 : 0;
  }
}

// 0 is the peer's orderly end; -1 covers both "nothing there yet" and a real failure, which errno
// still tells apart.
long ReceiveSome(SocketHandle socket, char* buffer, size_t room) {
  for (;;) {
    const ssize_t n = ::recv(Fd(socket), buffer, room, MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

// May take fewer than count bytes; 0 means the send buffer is full. MSG_NOSIGNAL turns the SIGPIPE
// of a closed peer into an error return.
long SendSome(SocketHandle socket, const char* bytes, size_t count) {
  for (;;) {
    const ssize_t n = ::send(Fd(socket), bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
}

// On false, ip and port keep their old values.
bool SocketAddress(SocketHandle socket, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  auto* any = reinterpret_cast<sockaddr*>(&address);
  if ((peer ? ::getpeername(Fd(socket), any, &size) : ::getsockname(Fd(socket), any, &size)) != 0) return false;
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  } else {
    return false;
  }
  ip = text;
  return true;
}

void ShutdownSending(SocketHandle socket) { ::shutdown(Fd(socket), SHUT_WR); }

void CloseSocket(SocketHandle socket) {
  ::shutdown(Fd(socket), SHUT_RDWR);
  ::close(Fd(socket));
}

}  // namespace platform
