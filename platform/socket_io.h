#pragma once
// A connection the station's web server accepted, by the system's handle (a
// file descriptor on Linux, a SOCKET on Windows): a wait with a limit, what
// is there to receive, a send, the two ends' addresses and the close. The
// web library accepts the connection; these calls serve it. One file per
// platform folder.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

using SocketHandle = intptr_t;

// The options of a listening socket: its port may be taken again at once
// after the last owner ended, but never shared with another socket that
// listens (a second server on the port fails to bind).
void SetListenOptions(SocketHandle socket);

// Lets up to backlog connections wait for their accept on a socket that
// listens already (a burst past the server's cap is then refused by it,
// not dropped by the system); false where the system keeps its first one.
bool WidenBacklog(SocketHandle socket, int backlog);

// Bounds what the system holds for sending on an accepted connection, so a
// peer that stops reading makes the sender wait (and give up) soon, rather
// than the system taking megabytes for it.
void BoundSendBuffer(SocketHandle socket, int bytes);

// Waits up to waitMs until bytes (or the end) can be received, or bytes
// sent: 1 ready, 0 the time ran out, -1 failed.
int WaitSocket(SocketHandle socket, bool forSending, int waitMs);
// Bytes received (> 0), 0 when the peer closed its side, -1 on failure
// (also when none are there: wait first).
long ReceiveSome(SocketHandle socket, char* buffer, size_t room);
// Bytes taken by the system (0 when its buffer is full), -1 on failure.
// Never blocks.
long SendSome(SocketHandle socket, const char* bytes, size_t count);
// The address and port of the peer (peer) or of this end, as text.
bool SocketAddress(SocketHandle socket, bool peer, std::string& ip, int& port);
// Nothing more is sent (the peer reads the end after what was sent).
void ShutdownSending(SocketHandle socket);
// Both directions shut down, then the handle closed.
void CloseSocket(SocketHandle socket);

}  // namespace platform
