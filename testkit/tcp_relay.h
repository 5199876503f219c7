#pragma once
// A TCP relay on the loopback address that a test puts between a client
// (kq-flash-cli naming rfc2217://127.0.0.1:PORT) and a server (ser2net), and
// controls: it passes the bytes, holds them (no FIN, no RST: nothing flows
// either way, as behind a firewall that drops), drops them silently, resets
// both connections, delays what the server sends, or sends every byte in a
// write of its own. A fault can be armed to strike at a byte of what the
// client sends, so that it lands in a chosen phase of an update; the
// relay's own thread applies it before that byte goes on.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kqtest {

struct RelayFault {
  enum class Kind {
    Pass,   // bytes go on as they come
    Hold,   // nothing is read or sent; held bytes and ends go on at the next Pass
    Drop,   // what comes is thrown away; an end seen meanwhile goes on at the next Pass
    Reset,  // every connection is reset (RST both ways); later ones pass
    Delay,  // what the server sends goes on delayMs after it came
    Split,  // the next splitBytes bytes each way go one a write, 1 ms apart
  };
  Kind kind = Kind::Pass;
  int delayMs = 0;
  size_t splitBytes = 0;
};

// Where an armed fault strikes: at the first byte the client sends on its
// connection'th connection (counted from 1, in the order of their accept),
// or at the client's dataByte'th byte of data (from 0, over all its
// connections; telnet commands and the second byte of a doubled 0xFF do not
// count), that is, at the same place of the unit's frames in every run.
struct Tripwire {
  int connection = 0;     // not 0: at that connection's first byte
  uint64_t dataByte = 0;  // with connection 0
};

class TcpRelay {
 public:
  using Clock = std::chrono::steady_clock;

  TcpRelay();
  ~TcpRelay();  // stops the thread and closes every socket
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  // Listens on a free port of 127.0.0.1 and relays to serverPort there;
  // false with a reason.
  bool Start(uint16_t serverPort, std::string& error);
  uint16_t Port() const;

  // Applies the fault now, to every connection and the ones to come.
  void Set(const RelayFault& fault);
  // The fault strikes when the client's bytes reach the tripwire: the bytes
  // before it go on as they would have, onStrike runs on the relay's thread
  // (killing the server, say), then the fault applies. One at a time.
  void Arm(const Tripwire& where, const RelayFault& fault, std::function<void()> onStrike = {});
  // Whether the armed fault struck, and when.
  bool Struck(Clock::time_point* when = nullptr) const;

  int Connections() const;  // accepted so far
  // True once no connection is open (each end passed on and closed).
  bool WaitIdle(int timeoutMs) const;

 private:
  class Loop;
  std::unique_ptr<Loop> loop_;
};

}  // namespace kqtest
