#include "cli/serve/connection.h"

#include <algorithm>
#include <cstring>

namespace kqcli::serve {
namespace {

using Clock = std::chrono::steady_clock;

int MillisLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// After a refusal: what the client still sends is read and dropped for this
// long at most, and this much at most.
constexpr int kLingerMs = 1000;
constexpr size_t kLingerBytes = 64 * 1024;

}  // namespace

const char* StatusText(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

// Receives into the free room after what is held; false when nothing came
// before deadline, or the client closed or failed.
bool Connection::Receive(Clock::time_point deadline) {
  if (heldFrom_ > 0) {  // what was read makes room
    std::memmove(held_.data(), held_.data() + heldFrom_, heldTo_ - heldFrom_);
    heldTo_ -= heldFrom_;
    heldFrom_ = 0;
  }
  if (heldTo_ == held_.size()) return false;
  if (platform::WaitSocket(socket_, false, MillisLeft(deadline)) != 1) return false;
  const long n = platform::ReceiveSome(socket_, held_.data() + heldTo_, held_.size() - heldTo_);
  if (n <= 0) return false;
  heldTo_ += static_cast<size_t>(n);
  return true;
}

HeadCheck Connection::ReadHead(int idleMs, int headMs) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(idleMs);
  bool started = heldTo_ > heldFrom_;
  if (started) deadline = Clock::now() + std::chrono::milliseconds(headMs);
  for (;;) {
    const HeadCheck check = CheckRequestHead({held_.data() + heldFrom_, heldTo_ - heldFrom_});
    if (check.verdict != HeadVerdict::NeedMore) return check;
    if (!Receive(deadline)) return {};
    if (!started) {
      started = true;
      deadline = Clock::now() + std::chrono::milliseconds(headMs);
    }
  }
}

long Connection::Read(char* buffer, size_t size) {
  if (heldTo_ > heldFrom_) {
    const size_t n = std::min(size, heldTo_ - heldFrom_);
    std::memcpy(buffer, held_.data() + heldFrom_, n);
    heldFrom_ += n;
    return static_cast<long>(n);
  }
  if (platform::WaitSocket(socket_, false, ioWaitMs_) != 1) return -1;
  return platform::ReceiveSome(socket_, buffer, size);
}

long Connection::Write(const char* bytes, size_t size) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ioWaitMs_);
  // Sent at once where the socket has room (an event stream's every event
  // would otherwise cost a wait too); waited for only when it has none.
  size_t sent = 0;
  while (sent < size) {
    const long n = platform::SendSome(socket_, bytes + sent, size - sent);
    if (n < 0) return -1;
    sent += static_cast<size_t>(n);
    if (n == 0 && platform::WaitSocket(socket_, true, MillisLeft(deadline)) != 1) return -1;
  }
  return static_cast<long>(size);
}

bool Connection::Readable() const {
  return heldTo_ > heldFrom_ || platform::WaitSocket(socket_, false, ioWaitMs_) == 1;
}

bool Connection::Writable() const { return platform::WaitSocket(socket_, true, ioWaitMs_) == 1; }

void Connection::Refuse(int status, const std::string& headers) {
  const std::string body = std::to_string(status) + " " + StatusText(status) + "\n";
  const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) +
                             "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n" + headers + "\r\n" + body;
  if (Write(answer.data(), answer.size()) < 0) return;
  platform::ShutdownSending(socket_);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kLingerMs);
  char drop[4096];
  for (size_t dropped = 0; dropped < kLingerBytes;) {
    if (platform::WaitSocket(socket_, false, MillisLeft(deadline)) != 1) return;
    const long n = platform::ReceiveSome(socket_, drop, sizeof drop);
    if (n <= 0) return;
    dropped += static_cast<size_t>(n);
  }
}

}  // namespace kqcli::serve
