#pragma once
// A plain HTTP client of the station's web server for tests and benchmarks:
// one request on a connection of its own, read to its end within a limit;
// a raw connection that sends any bytes (hostile requests, idle ones); and
// a reader of the event stream that keeps each event with the time it came.
// IPv4 loopback only; every wait bounded.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kqtest {

struct HttpReply {
  bool answered = false;  // a status line came
  int status = 0;
  std::string head;  // status line and headers
  std::string body;  // chunked bodies decoded
  std::string error;
  // A header's value ("" when there is none); the name in any case.
  std::string Header(const std::string& name) const;
};

// Sends request (whole, as bytes) and reads the answer until the server
// closes or limitMs pass.
HttpReply HttpExchange(uint16_t port, const std::string& request, int limitMs = 10000);
// GET path with "Connection: close", and the token as a bearer where given.
HttpReply HttpGet(uint16_t port, const std::string& path, const std::string& token = "", int limitMs = 10000);

// One connection that the caller drives.
class RawConnection {
 public:
  RawConnection() = default;
  ~RawConnection() { Close(); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool Connect(uint16_t port, std::string& error);
  bool Send(const std::string& bytes);
  // What arrives within waitMs (stops early at the end); Ended() tells.
  std::string Receive(int waitMs);
  bool Ended() const { return ended_; }
  // Keeps reading until the end or limitMs; false when it has not ended.
  bool WaitEnd(int limitMs);
  void Close();
  // How many bytes this side's kernel buffer may hold (a reader that does
  // not read fills it).
  void SetReceiveBuffer(int bytes);
  // The socket, for a caller that waits on many connections at once; -1 when closed.
  int Socket() const { return fd_; }

 private:
  int fd_ = -1;
  bool ended_ = false;
};

// The port of the station's page as it says on standard error
// ("the station's page: http://HOST:PORT/"); 0 before it has said so.
uint16_t PagePortSaid(const std::string& err);

// A reader of /api/v1/events.
class EventStreamClient {
 public:
  using Clock = std::chrono::steady_clock;
  struct Event {
    std::string data;  // the data of one message (a JSON event)
    Clock::time_point came;
  };

  // Connects and reads the answer's head; false with a reason.
  bool Open(uint16_t port, const std::string& token, std::string& error);
  // Reads what came within waitMs; the events whole so far are in Events().
  void Pump(int waitMs);
  // Pumps until done() holds or limitMs pass; whether it held.
  template <typename Done>
  bool PumpUntil(Done done, int limitMs) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
      if (Clock::now() >= end || connection_.Ended()) return false;
      Pump(50);
    }
    return true;
  }
  const std::vector<Event>& Events() const { return events_; }
  bool Ended() const { return connection_.Ended(); }
  void Close() { connection_.Close(); }
  RawConnection& Connection() { return connection_; }

 private:
  void Decode();

  RawConnection connection_;
  std::string raw_;      // received, not yet decoded
  std::string stream_;   // the decoded body, not yet split into messages
  std::vector<Event> events_;
};

}  // namespace kqtest
