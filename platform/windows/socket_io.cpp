// The web server's connections on Winsock: the same calls as on Linux. A
// send never blocks: the socket is switched to non-blocking for it.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/socket_io.h"

namespace platform {
namespace {

SOCKET Handle(SocketHandle socket) { return static_cast<SOCKET>(socket); }

}  // namespace

void SetListenOptions(SocketHandle socket) {
  const BOOL yes = TRUE;
  // On Windows SO_REUSEADDR would let another socket bind a port already in use; exclusive use
  // makes such a bind fail. It has to be set before bind.
  setsockopt(Handle(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
}

// Winsock keeps the backlog of the first listen: the build sets it instead.
bool WidenBacklog(SocketHandle, int) { return false; }

void BoundSendBuffer(SocketHandle socket, int bytes) {
  setsockopt(Handle(socket), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

// Gives 1 when ready, 0 when waitMs ran out and -1 when the poll itself failed. An error or a
// hang-up also counts as ready, and the next receive or send shows it.
int WaitSocket(SocketHandle socket, bool forSending, int waitMs) {
  WSAPOLLFD p{Handle(socket), static_cast<SHORT>(forSending ? POLLWRNORM : POLLRDNORM), 0};
  const int ready = WSAPoll(&p, 1, waitMs);
  if (ready < 0) return -1;
  return ready > 0 ? 1 : 0;
}

long ReceiveSome(SocketHandle socket, char* buffer, size_t room) {
  // The call takes an int, so a larger room is clipped; 0 comes back when the peer has ended its
  // side.
  const int n = recv(Handle(socket), buffer, static_cast<int>(room > 0x7fffffff ? 0x7fffffff : room), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

long SendSome(SocketHandle socket, const char* bytes, size_t count) {
  u_long nonBlocking = 1;
  ioctlsocket(Handle(socket), FIONBIO, &nonBlocking);
  const int n = send(Handle(socket), bytes, static_cast<int>(count > 0x7fffffff ? 0x7fffffff : count), 0);
  // ReceiveSome turns every socket error into -1, would-block included, so on a socket left
  // non-blocking a quiet connection would look like a failed one.
  nonBlocking = 0;
  ioctlsocket(Handle(socket), FIONBIO, &nonBlocking);
  if (n != SOCKET_ERROR) return n;
  return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

// Fails without touching ip or port when the system has no address or its family is neither IPv4
// nor IPv6.
bool SocketAddress(SocketHandle socket, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  int size = sizeof address;
  auto* any = reinterpret_cast<sockaddr*>(&address);
  if ((peer ? getpeername(Handle(socket), any, &size) : getsockname(Handle(socket), any, &size)) != 0) return false;
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    // The port is stored in network byte order: the bytes 0x1F 0x90 become 8080.
    port = ntohs(v4->sin_port);
  } else if (address.ss_family == AF_INET6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  } else {
    return false;
  }
  ip = text;
  return true;
}

void ShutdownSending(SocketHandle socket) { shutdown(Handle(socket), SD_SEND); }

void CloseSocket(SocketHandle socket) {
  shutdown(Handle(socket), SD_BOTH);
  closesocket(Handle(socket));
}

}  // namespace platform
