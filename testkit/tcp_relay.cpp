#include "testkit/tcp_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/unique_fd.h"

namespace kqtest {
namespace {

using Clock = TcpRelay::Clock;
using Kind = RelayFault::Kind;

constexpr size_t kChunk = 4096;
// Bytes queued one way before the relay stops reading that way.
constexpr size_t kBacklog = 1 << 16;
// Between two one-byte writes of a split, so that each arrives on its own.
constexpr auto kSplitGap = std::chrono::milliseconds(1);
// The longest the loop sleeps without looking at its state.
constexpr int kLoopWaitMs = 100;

using Fd = platform::UniqueFd;

// Closed with a reset (RST) instead of an orderly end.
void ResetClose(Fd& fd) {
  if (!fd.IsOpen()) return;
  const linger now{1, 0};
  ::setsockopt(fd.Get(), SOL_SOCKET, SO_LINGER, &now, sizeof now);
  fd.Close();
}

// Which bytes a client sends are data: telnet commands (IAC verb option,
// subnegotiations up to IAC SE) are not, a doubled 0xFF is one.
class TelnetData {
 public:
  bool IsData(uint8_t byte) {
    switch (state_) {
      case State::Data:
        if (byte != kIac) return true;
        state_ = State::Iac;
        return false;
      case State::Iac:
        if (byte == kIac) {
          state_ = State::Data;
          return true;
        }
        state_ = byte == kSb ? State::Sub : (byte >= kWill && byte <= kDont) ? State::Option : State::Data;
        return false;
      case State::Option:
        state_ = State::Data;
        return false;
      case State::Sub:
        if (byte == kIac) state_ = State::SubIac;
        return false;
      case State::SubIac:
        state_ = byte == kSe ? State::Data : State::Sub;
        return false;
    }
    return false;
  }

 private:
  static constexpr uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;
  enum class State { Data, Iac, Option, Sub, SubIac };
  State state_ = State::Data;
};

struct Chunk {
  std::string bytes;
  Clock::time_point due;
};

// A client's connection and the relay's own to the server.
struct Pair {
  int number = 0;
  Fd client, server;
  TelnetData telnet;
  bool firstByte = true;
  std::string toServer;
  std::deque<Chunk> toClient;
  bool clientEnded = false, serverEnded = false;  // their end came
  bool clientShut = false, serverShut = false;    // and was passed on
  bool dead = false;                              // reset or done: both closed
  Clock::time_point nextSplit[2]{};               // to the server, to the client
  size_t QueuedToClient() const {
    size_t size = 0;
    for (const Chunk& c : toClient) size += c.bytes.size();
    return size;
  }
};

enum Way { kToServer = 0, kToClient = 1 };

// The listening socket, -1 when there is none.
int ListenOnLoopback(uint16_t& port) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd.Get() < 0 || ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.Get(), 8) != 0 || ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd.Release();
}

// The connected socket, -1 when nobody serves.
int ConnectToLoopback(uint16_t port) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (fd.Get() < 0 || ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  return fd.Release();
}

void MakeQuick(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

class TcpRelay::Loop {
 public:
  Loop(int listener, uint16_t port, uint16_t serverPort)
      : listener_(listener), wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), port_(port),
        serverPort_(serverPort) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Loop() {
    stop_ = true;
    Wake();
    thread_.join();
  }

  uint16_t Port() const { return port_; }

  void Set(const RelayFault& fault) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Apply(fault);
    }
    Wake();
  }
  void Arm(const Tripwire& where, const RelayFault& fault, std::function<void()> onStrike) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      armed_ = true;
      struck_ = false;
      wire_ = where;
      armedFault_ = fault;
      onStrike_ = std::move(onStrike);
    }
    Wake();
  }
  bool Struck(Clock::time_point* when) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (when != nullptr) *when = struckAt_;
    return struck_;
  }
  int Connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
  }
  bool WaitIdle(int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return open_ == 0; });
  }

 private:
  // Under the lock.
  void Apply(const RelayFault& fault) {
    if (fault.kind == Kind::Reset) {
      resetPending_ = true;
      mode_ = RelayFault{};
      return;
    }
    mode_ = fault;
    split_[kToServer] = split_[kToClient] = fault.kind == Kind::Split ? fault.splitBytes : 0;
  }
  RelayFault Mode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mode_;
  }
  void Wake() {
    const uint64_t one = 1;
    (void)!::write(wake_.Get(), &one, sizeof one);
  }

  void Run() {
    while (!stop_) {
      TakePendingReset();
      std::vector<pollfd> fds = {{wake_.Get(), POLLIN, 0}, {listener_.Get(), POLLIN, 0}};
      const bool holding = Mode().kind == Kind::Hold;
      for (Pair& pair : pairs_) {
        // An end with nothing asked would wake poll at once, again and again.
        const short client = holding ? 0 : ClientEvents(pair);
        const short server = holding ? 0 : ServerEvents(pair);
        fds.push_back({client != 0 ? pair.client.Get() : -1, client, 0});
        fds.push_back({server != 0 ? pair.server.Get() : -1, server, 0});
      }
      ::poll(fds.data(), fds.size(), holding ? kLoopWaitMs : WaitMs());
      if (fds[0].revents != 0) {
        uint64_t count = 0;
        (void)!::read(wake_.Get(), &count, sizeof count);
      }
      if (fds[1].revents != 0) Accept();
      size_t i = 2;
      for (Pair& pair : pairs_) {
        if (i + 1 >= fds.size()) break;  // accepted in this round
        if (!holding) Serve(pair, fds[i].revents, fds[i + 1].revents);
        i += 2;
      }
      Sweep();
    }
  }

  short ClientEvents(const Pair& pair) const {
    short events = 0;
    if (!pair.clientEnded && pair.toServer.size() < kBacklog) events |= POLLIN;
    const Clock::time_point now = Clock::now();
    if (!pair.toClient.empty() && pair.toClient.front().due <= now && pair.nextSplit[kToClient] <= now) {
      events |= POLLOUT;
    }
    return events;
  }
  short ServerEvents(const Pair& pair) const {
    short events = 0;
    if (!pair.serverEnded && pair.QueuedToClient() < kBacklog) events |= POLLIN;
    if (!pair.toServer.empty() && pair.nextSplit[kToServer] <= Clock::now()) events |= POLLOUT;
    return events;
  }
  // Until the next delayed chunk or split byte is due.
  int WaitMs() const {
    Clock::time_point next = Clock::now() + std::chrono::milliseconds(kLoopWaitMs);
    for (const Pair& pair : pairs_) {
      if (!pair.toClient.empty()) next = std::min(next, std::max(pair.toClient.front().due, pair.nextSplit[kToClient]));
      if (!pair.toServer.empty()) next = std::min(next, pair.nextSplit[kToServer]);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
    return static_cast<int>(std::clamp<long>(left + 1, 0, kLoopWaitMs));
  }

  void TakePendingReset() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!resetPending_) return;
      resetPending_ = false;
    }
    for (Pair& pair : pairs_) ResetPair(pair);
  }

  void Accept() {
    const int client = ::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    Pair& pair = pairs_.emplace_back();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pair.number = ++connections_;
      ++open_;
    }
    pair.client.Reset(client);
    pair.server.Reset(ConnectToLoopback(serverPort_));
    if (pair.server.Get() < 0) {
      // Nobody serves: the client learns it as from a server that went.
      ResetPair(pair);
    } else {
      MakeQuick(pair.client.Get());
      MakeQuick(pair.server.Get());
    }
  }

  void Serve(Pair& pair, short clientEvents, short serverEvents) {
    if (!pair.dead && clientEvents != 0) ReadClient(pair);
    if (!pair.dead && serverEvents != 0) ReadServer(pair);
    if (Mode().kind == Kind::Hold) return;  // struck just now
    if (!pair.dead) Send(pair, kToServer);
    if (!pair.dead) Send(pair, kToClient);
    if (!pair.dead) PassEnds(pair);
  }

  void ReadClient(Pair& pair) {
    uint8_t bytes[kChunk];
    const ssize_t n = ::recv(pair.client.Get(), bytes, sizeof bytes, 0);
    if (n == 0) pair.clientEnded = true;
    if (n < 0 && errno != EAGAIN && errno != EINTR) ResetPair(pair);
    if (n <= 0) return;
    const size_t count = static_cast<size_t>(n);
    const size_t cut = Tripped(pair, bytes, count);
    ToServer(pair, bytes, cut);
    if (cut == count) return;
    Strike();
    if (!pair.dead) ToServer(pair, bytes + cut, count - cut);
  }

  // Where in bytes the armed tripwire lies; count when it is not there.
  size_t Tripped(Pair& pair, const uint8_t* bytes, size_t count) {
    Tripwire wire;
    bool armed = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      armed = armed_;
      wire = wire_;
    }
    size_t cut = count;
    if (armed && wire.connection == pair.number && pair.firstByte) cut = 0;
    pair.firstByte = false;
    for (size_t i = 0; i < count; ++i) {
      if (!pair.telnet.IsData(bytes[i])) continue;
      if (armed && wire.connection == 0 && cut == count && dataBytes_ == wire.dataByte) cut = i;
      ++dataBytes_;
    }
    return cut;
  }

  void Strike() {
    std::function<void()> onStrike;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      armed_ = false;
      struck_ = true;
      struckAt_ = Clock::now();
      onStrike = onStrike_;
    }
    if (onStrike) onStrike();
    std::lock_guard<std::mutex> lock(mutex_);
    Apply(armedFault_);
    if (resetPending_) {
      resetPending_ = false;
      for (Pair& pair : pairs_) ResetPair(pair);
    }
  }

  void ToServer(Pair& pair, const uint8_t* bytes, size_t count) {
    if (count == 0 || Mode().kind == Kind::Drop) return;
    pair.toServer.append(reinterpret_cast<const char*>(bytes), count);
  }

  void ReadServer(Pair& pair) {
    uint8_t bytes[kChunk];
    const ssize_t n = ::recv(pair.server.Get(), bytes, sizeof bytes, 0);
    if (n == 0) pair.serverEnded = true;
    if (n < 0 && errno != EAGAIN && errno != EINTR) ResetPair(pair);
    if (n <= 0) return;
    const RelayFault mode = Mode();
    if (mode.kind == Kind::Drop) return;
    Clock::time_point due = Clock::now();
    if (mode.kind == Kind::Delay) due += std::chrono::milliseconds(mode.delayMs);
    pair.toClient.push_back({std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n)), due});
  }

  // What is due one way, all of it, or one byte while a split lasts.
  void Send(Pair& pair, Way way) {
    const Clock::time_point now = Clock::now();
    for (;;) {
      std::string* queue = &pair.toServer;
      if (way == kToClient) {
        if (pair.toClient.empty() || pair.toClient.front().due > now) return;
        queue = &pair.toClient.front().bytes;
      }
      if (queue->empty()) return;
      size_t size = queue->size();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (split_[way] > 0) {
          if (now < pair.nextSplit[way]) return;
          size = 1;
          --split_[way];
          pair.nextSplit[way] = now + kSplitGap;
        }
      }
      const int fd = way == kToServer ? pair.server.Get() : pair.client.Get();
      const ssize_t n = ::send(fd, queue->data(), size, MSG_NOSIGNAL);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
      if (n < 0) {
        ResetPair(pair);
        return;
      }
      queue->erase(0, static_cast<size_t>(n));
      if (way == kToClient && queue->empty()) pair.toClient.pop_front();
      if (static_cast<size_t>(n) < size || size == 1) return;
    }
  }

  // An end that came goes on once what came before it went; not while the
  // relay holds or drops.
  void PassEnds(Pair& pair) {
    const Kind kind = Mode().kind;
    if (kind == Kind::Hold || kind == Kind::Drop) return;
    if (pair.clientEnded && !pair.serverShut && pair.toServer.empty()) {
      ::shutdown(pair.server.Get(), SHUT_WR);
      pair.serverShut = true;
    }
    if (pair.serverEnded && !pair.clientShut && pair.toClient.empty()) {
      ::shutdown(pair.client.Get(), SHUT_WR);
      pair.clientShut = true;
    }
    if (pair.clientShut && pair.serverShut) {
      pair.client.Close();
      pair.server.Close();
      pair.dead = true;
    }
  }

  void ResetPair(Pair& pair) {
    ResetClose(pair.client);
    ResetClose(pair.server);
    pair.dead = true;
  }

  void Sweep() {
    const size_t before = pairs_.size();
    pairs_.remove_if([](const Pair& pair) { return pair.dead; });
    if (pairs_.size() == before) return;
    std::lock_guard<std::mutex> lock(mutex_);
    open_ -= static_cast<int>(before - pairs_.size());
    idle_.notify_all();
  }

  Fd listener_;
  Fd wake_;
  const uint16_t port_;
  const uint16_t serverPort_;
  std::list<Pair> pairs_;  // the relay's thread only
  uint64_t dataBytes_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable idle_;
  RelayFault mode_;
  size_t split_[2] = {0, 0};
  bool resetPending_ = false;
  bool armed_ = false;
  Tripwire wire_;
  RelayFault armedFault_;
  std::function<void()> onStrike_;
  bool struck_ = false;
  Clock::time_point struckAt_{};
  int connections_ = 0;
  int open_ = 0;

  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: it starts once everything else is there
};

TcpRelay::TcpRelay() = default;
TcpRelay::~TcpRelay() = default;

bool TcpRelay::Start(uint16_t serverPort, std::string& error) {
  loop_.reset();
  uint16_t port = 0;
  const int listener = ListenOnLoopback(port);
  if (listener < 0) {
    error = "the relay cannot listen on 127.0.0.1";
    return false;
  }
  loop_ = std::make_unique<Loop>(listener, port, serverPort);
  return true;
}

uint16_t TcpRelay::Port() const { return loop_ ? loop_->Port() : 0; }
void TcpRelay::Set(const RelayFault& fault) {
  if (loop_) loop_->Set(fault);
}
void TcpRelay::Arm(const Tripwire& where, const RelayFault& fault, std::function<void()> onStrike) {
  if (loop_) loop_->Arm(where, fault, std::move(onStrike));
}
bool TcpRelay::Struck(Clock::time_point* when) const { return loop_ && loop_->Struck(when); }
int TcpRelay::Connections() const { return loop_ ? loop_->Connections() : 0; }
bool TcpRelay::WaitIdle(int timeoutMs) const { return !loop_ || loop_->WaitIdle(timeoutMs); }

}  // namespace kqtest
