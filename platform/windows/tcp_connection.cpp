// The TCP connection on Winsock: the same calls as on Linux, with the
// system's error codes mapped to the errno values the callers know.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "platform/read_deadline.h"
#include "platform/tcp_connection.h"

namespace platform {
namespace {

// Lets a unique_ptr own the whole linked list from getaddrinfo, so every way out of Connect frees
// it.
struct AddressList {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// Winsock is started once for the process and stays started.
bool StartWinsock() {
  static std::once_flag once;
  static bool started = false;
  // A start that failed is not tried again: later calls get the same false.
  std::call_once(once, [] {
    WSADATA data;
    started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  });
  return started;
}

// Takes socket and lookup codes alike. The four lookup failures become ENOENT, and a code without
// a case becomes EIO, which Connect tests for after a lookup.
int ErrnoOf(int code) {
  switch (code) {
    case WSAHOST_NOT_FOUND:
    case WSANO_DATA:
    case WSATRY_AGAIN:
    case WSANO_RECOVERY:
      return ENOENT;
    case WSAECONNREFUSED: return ECONNREFUSED;
    case WSAEHOSTUNREACH:
    case WSAEHOSTDOWN: return EHOSTUNREACH;
    case WSAENETUNREACH:
    case WSAENETDOWN: return ENETUNREACH;
    case WSAETIMEDOUT: return ETIMEDOUT;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETRESET: return ECONNRESET;
    case WSAESHUTDOWN: return EPIPE;
    case WSA_NOT_ENOUGH_MEMORY:
    case WSAENOBUFS: return ENOMEM;
    default: return EIO;
  }
}

// The system's messages end in a line break, so the text is cut at the first one. Code 10061 gives
// "error 10061: " and the message, or just "error 10061" when the system has no text for it.
std::string SystemText(int code) {
  char text[128] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  std::string line = text;
  const size_t end = line.find_first_of("\r\n");
  if (end != std::string::npos) line.resize(end);
  return "error " + std::to_string(code) + (line.empty() ? "" : ": " + line);
}

// One address: 0 connected, else the system's code.
int ConnectTo(const addrinfo& address, SteadyClock::time_point deadline, SOCKET& socket) {
  // The caller's variable gets the socket at once, so after a failure further down the caller can
  // still close it.
  socket = ::socket(address.ai_family, address.ai_socktype, address.ai_protocol);
  if (socket == INVALID_SOCKET) return WSAGetLastError();
  // Non-blocking, so that connect returns at once and the poll below can keep to the deadline. The
  // socket stays that way for its whole life: Receive and Send rely on it to report "nothing now"
  // instead of waiting.
  u_long nonBlocking = 1;
  if (ioctlsocket(socket, FIONBIO, &nonBlocking) != 0) return WSAGetLastError();
  if (::connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0) return 0;
  const int started = WSAGetLastError();
  if (started != WSAEWOULDBLOCK) return started;
  WSAPOLLFD p{socket, POLLWRNORM, 0};
  const int ready = WSAPoll(&p, 1, MillisLeft(deadline));
  if (ready < 0) return WSAGetLastError();
  if (ready == 0) return WSAETIMEDOUT;
  int error = 0;
  int size = sizeof error;
  // Ready means only that the attempt is over; SO_ERROR holds how it ended, with 0 for connected.
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) {
    return WSAGetLastError();
  }
  return error;
}

SOCKET Handle(intptr_t socket) { return static_cast<SOCKET>(socket); }

}  // namespace

// Looks the host up and tries its addresses in order until one connects; error and reason are
// written only on failure. An existing connection is closed first, even if the new one then fails.
bool TcpConnection::Connect(const std::string& host, uint16_t port, int timeoutMs, int& error,
                            std::string& reason) {
  Close();
  if (!StartWinsock()) {
    error = EIO;
    reason = "Winsock did not start";
    return false;
  }
  // One deadline serves all addresses: with 5000 ms, a first address refused after 2000 leaves
  // 3000 for the second. The lookup uses up this time too, but is not cut short by it.
  const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const int lookUp = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (lookUp != 0) {
    error = ErrnoOf(lookUp);
    // A lookup that fails for a reason without its own case still means that the host was not
    // found, not an I/O error.
    if (error == EIO) error = ENOENT;
    reason = SystemText(lookUp);
    return false;
  }
  std::unique_ptr<addrinfo, AddressList> list(found);
  int code = WSAHOST_NOT_FOUND;
  for (const addrinfo* address = list.get(); address != nullptr; address = address->ai_next) {
    SOCKET socket = INVALID_SOCKET;
    code = ConnectTo(*address, deadline, socket);
    if (code == 0) {
      const BOOL on = TRUE;
      // Turns off Nagle's algorithm, so small writes go out without waiting for earlier data to be
      // acknowledged.
      setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
      socket_ = static_cast<intptr_t>(socket);
      return true;
    }
    // The code was saved before this call, so closing cannot change what is reported.
    if (socket != INVALID_SOCKET) closesocket(socket);
    if (code == WSAETIMEDOUT) break;  // no time is left for the next address
  }
  error = ErrnoOf(code);
  reason = SystemText(code);
  return false;
}

// May be called again at no harm: kNone marks a closed connection, and without it a second call
// would close a handle the system may have given out anew.
void TcpConnection::Close() {
  if (socket_ == kNone) return;
  closesocket(Handle(socket_));
  socket_ = kNone;
}

bool TcpConnection::ShutDownSending() { return shutdown(Handle(socket_), SD_SEND) == 0; }

// Gives 1 when ready, 0 when waitMs ran out, and -1 with error set when the poll failed.
int TcpConnection::Wait(bool forSending, int waitMs, int& error) {
  WSAPOLLFD p{Handle(socket_), static_cast<SHORT>(forSending ? POLLWRNORM : POLLRDNORM), 0};
  const int ready = WSAPoll(&p, 1, waitMs);
  if (ready < 0) {
    error = ErrnoOf(WSAGetLastError());
    return -1;
  }
  // An error or the end shows as ready: the next receive or send tells it.
  return ready > 0 ? 1 : 0;
}

// Gives the byte count, 0 once the peer has ended its side, -1 when nothing is there yet, and -2
// on failure. Only -2 sets error.
long TcpConnection::Receive(uint8_t* buffer, size_t room, int& error) {
  const int n = recv(Handle(socket_), reinterpret_cast<char*>(buffer),
                     room > INT32_MAX ? INT32_MAX : static_cast<int>(room), 0);
  if (n >= 0) return n;
  const int code = WSAGetLastError();
  if (code == WSAEWOULDBLOCK) return -1;
  error = ErrnoOf(code);
  return -2;
}

// Unlike in Receive, 0 means that the system has no room now and -1 is the failure that sets
// error. The count may be less than asked, and the caller has to send the rest.
long TcpConnection::Send(const uint8_t* bytes, size_t count, int& error) {
  const int n = send(Handle(socket_), reinterpret_cast<const char*>(bytes),
                     count > INT32_MAX ? INT32_MAX : static_cast<int>(count), 0);
  if (n >= 0) return n;
  const int code = WSAGetLastError();
  if (code == WSAEWOULDBLOCK) return 0;
  error = ErrnoOf(code);
  return -1;
}

}  // namespace platform
