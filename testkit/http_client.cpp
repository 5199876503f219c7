/*
 * Speaks just enough HTTP/1.1 over loopback sockets to test a server. HttpExchange gathers bytes
 * through RawConnection until the server closes, then splits head from body. EventStreamClient
 * keeps its connection open instead: bytes go from raw_ through Dechunk into stream_, and Decode
 * cuts whole messages from there into events_. Unfinished chunks and messages stay in those
 * buffers for the next Pump. Receive alone notices the end of a connection, so Ended() changes to
 * true only by reading.
 */
#include "testkit/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace kqtest {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, since poll would then wait without limit.
int MillisLeft(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

std::string Lower(std::string text) {
  // The cast matters: tolower is undefined for negative values other than EOF, which a plain char
  // may hold.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Takes whole chunks off the front of raw into body; false when the last
// chunk has come.
bool Dechunk(std::string& raw, std::string& body) {
  for (;;) {
    const size_t line = raw.find("\r\n");
    if (line == std::string::npos) return true;
    // strtoul stops at the first character that is not a hex digit, so a chunk extension after ";"
    // is ignored.
    const size_t size = std::strtoul(raw.substr(0, line).c_str(), nullptr, 16);
    // An incomplete chunk stays in raw untouched. For "5\r\nhello\r\n" line is 1, and 1 + 2 + 5 +
    // 2 = 10 bytes are needed.
    if (raw.size() < line + 2 + size + 2) return true;
    body += raw.substr(line + 2, size);
    raw.erase(0, line + 2 + size + 2);
    if (size == 0) return false;
  }
}

}  // namespace

std::string HttpReply::Header(const std::string& name) const {
  // The leading line break ties the name to the start of a line, so "Length" does not match inside
  // "Content-Length".
  const std::string wanted = "\r\n" + Lower(name) + ":";
  const std::string lower = Lower(head);
  const size_t at = lower.find(wanted);
  if (at == std::string::npos) return "";
  const size_t from = at + wanted.size();
  // Lowering keeps the length, so positions found in the lowered copy hold in head, whose value
  // keeps its case.
  const size_t end = head.find("\r\n", from);
  std::string value = head.substr(from, end - from);
  value.erase(0, value.find_first_not_of(' '));
  return value;
}

bool RawConnection::Connect(uint16_t port, std::string& error) {
  Close();
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // The text is made before Close(), which could overwrite errno.
    error = std::string("connect to 127.0.0.1:") + std::to_string(port) + ": " + std::strerror(errno);
    Close();
    return false;
  }
  ended_ = false;
  return true;
}

bool RawConnection::Send(const std::string& bytes) {
  size_t sent = 0;
  while (fd_ >= 0 && sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test program.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return fd_ >= 0;
}

// Goes on collecting for the whole of waitMs rather than returning at the first bytes, so callers
// that look for something use short waits.
std::string RawConnection::Receive(int waitMs) {
  std::string text;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(waitMs);
  while (fd_ >= 0 && !ended_) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, MillisLeft(end)) <= 0) break;
    char buffer[16384];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended_ = true;  // closed, or reset
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
    // Ends the call when data never pauses; with waitMs 0 one read of what is already there still
    // happens.
    if (MillisLeft(end) == 0) break;
  }
  return text;
}

// The bytes read here are dropped.
bool RawConnection::WaitEnd(int limitMs) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(limitMs);
  while (!ended_ && MillisLeft(end) > 0) Receive(MillisLeft(end));
  return ended_;
}

void RawConnection::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Acts only on an open socket, so it belongs after Connect.
void RawConnection::SetReceiveBuffer(int bytes) {
  if (fd_ >= 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

HttpReply HttpExchange(uint16_t port, const std::string& request, int limitMs) {
  HttpReply reply;
  RawConnection connection;
  if (!connection.Connect(port, reply.error)) return reply;
  connection.Send(request);  // a server that refuses early may close before all is sent
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(limitMs);
  std::string text;
  while (!connection.Ended() && MillisLeft(end) > 0) text += connection.Receive(MillisLeft(end));
  // What came before a time-out is still parsed, so answered and error can both be set.
  if (!connection.Ended()) reply.error = "no end of the answer within " + std::to_string(limitMs) + " ms";
  const size_t headEnd = text.find("\r\n\r\n");
  if (text.rfind("HTTP/1.", 0) != 0 || headEnd == std::string::npos) {
    if (reply.error.empty()) reply.error = "no answer (" + std::to_string(text.size()) + " bytes)";
    return reply;
  }
  reply.answered = true;
  // "HTTP/1.1 " is 9 characters long, so atoi starts at the status: "HTTP/1.1 200 OK" gives 200.
  reply.status = std::atoi(text.c_str() + 9);
  // Keeps the line break of the last header and drops the empty line.
  reply.head = text.substr(0, headEnd + 2);
  std::string rest = text.substr(headEnd + 4);
  if (Lower(reply.Header("Transfer-Encoding")) == "chunked") {
    Dechunk(rest, reply.body);
  } else {
    reply.body = rest;
  }
  return reply;
}

HttpReply HttpGet(uint16_t port, const std::string& path, const std::string& token, int limitMs) {
  // "Connection: close" makes the server end the connection, which HttpExchange waits for.
  std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (!token.empty()) request += "Authorization: Bearer " + token + "\r\n";
  return HttpExchange(port, request + "\r\n", limitMs);
}

bool EventStreamClient::Open(uint16_t port, const std::string& token, std::string& error) {
  if (!connection_.Connect(port, error)) return false;
  std::string request = "GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n";
  if (!token.empty()) request += "Authorization: Bearer " + token + "\r\n";
  connection_.Send(request + "\r\n");
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(10000);
  // The stream stays open after its head, so slices of 100 ms let the loop notice the head soon
  // after it came.
  while (raw_.find("\r\n\r\n") == std::string::npos && !connection_.Ended() && MillisLeft(end) > 0) {
    raw_ += connection_.Receive(100);
  }
  const size_t headEnd = raw_.find("\r\n\r\n");
  if (raw_.rfind("HTTP/1.1 200", 0) != 0 || headEnd == std::string::npos) {
    error = "the event stream did not open: " + raw_.substr(0, raw_.find("\r\n"));
    return false;
  }
  // The first events may have arrived together with the head, so they are decoded at once.
  raw_.erase(0, headEnd + 4);
  Decode();
  return true;
}

void EventStreamClient::Pump(int waitMs) {
  raw_ += connection_.Receive(waitMs);
  Decode();
}

void EventStreamClient::Decode() {
  Dechunk(raw_, stream_);
  // Messages completed by the same read share one time.
  const Clock::time_point now = Clock::now();
  for (size_t end = stream_.find("\n\n"); end != std::string::npos; end = stream_.find("\n\n")) {
    // One line break of the two is kept, so every line in message ends in "\n" and the find below
    // always succeeds.
    const std::string message = stream_.substr(0, end + 1);
    stream_.erase(0, end + 2);
    std::string data;
    for (size_t start = 0; start < message.size();) {
      const size_t line = message.find('\n', start);
      const std::string text = message.substr(start, line - start);
      // Drops one space after the colon, so "data: a" and "data:a" both give "a"; several data
      // lines are joined with "\n".
      if (text.rfind("data:", 0) == 0) data += (data.empty() ? "" : "\n") + text.substr(text[5] == ' ' ? 6 : 5);
      start = line + 1;
    }
    // Messages without data, such as comment lines, make no event.
    if (!data.empty()) events_.push_back({data, now});
  }
}

uint16_t PagePortSaid(const std::string& err) {
  const std::string said = "the station's page: http://";
  const size_t at = err.find(said);
  if (at == std::string::npos) return 0;
  const size_t slash = err.find('/', at + said.size());
  // Without the slash the line may be only half there; waiting for it avoids reading 80 out of
  // 8080.
  if (slash == std::string::npos) return 0;
  // Searching backwards from the slash finds the port's colon even when the host has colons:
  // "[::1]:8080/" gives 8080.
  const size_t colon = err.rfind(':', slash);
  return static_cast<uint16_t>(std::stoi(err.substr(colon + 1, slash - colon - 1)));
}

}  // namespace kqtest
