// The kinds of line on Windows: a COM port and a network port, both ending
// at a terminal whose far end the test plays over TCP. Under Wine
// (windows/lines_under_wine.sh) line_far_end makes a pseudo-terminal for
// each connection of the far end, where the prefix's COM port leads, and
// ser2net serves that terminal again with RFC 2217; the environment names
// the three:
//   KQ_TEST_FAR_END_PORT   the TCP port of the far end
//   KQ_TEST_COM_PORT       the COM port on the terminal ("COM7")
//   KQ_TEST_RFC2217_PORT   the TCP port of the network port on the terminal
// Without them (a real Windows machine) the kinds are skipped.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "tests/platform/line_contract.h"

namespace contract {
namespace {

using Clock = std::chrono::steady_clock;

// How long the terminal may take to be ready once the far end connected.
constexpr int kReadyMs = 5000;

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

// The far end: a TCP connection that line_far_end relays to the terminal.
class SocketPeer : public Peer {
 public:
  ~SocketPeer() override { Vanish(); }

  bool Connect(const std::string& port, std::string& why) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
      why = "no Winsock";
      return false;
    }
    socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(std::atoi(port.c_str())));
    if (socket_ == INVALID_SOCKET ||
        ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      why = "the peer cannot connect to port " + port;
      return false;
    }
    const BOOL on = TRUE;
    setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    if (Receive(1, kReadyMs) != Bytes{'R'}) {
      why = "the far end's terminal is not ready";
      return false;
    }
    return true;
  }

  bool Send(const Bytes& bytes) override {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const int n = ::send(socket_, reinterpret_cast<const char*>(bytes.data() + sent),
                           static_cast<int>(bytes.size() - sent), 0);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  Bytes Receive(size_t count, int timeoutMs) override {
    Bytes got;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      WSAPOLLFD p{socket_, POLLRDNORM, 0};
      if (left <= 0 || WSAPoll(&p, 1, static_cast<INT>(left)) <= 0) break;
      char chunk[4096];
      const size_t want = count - got.size() < sizeof chunk ? count - got.size() : sizeof chunk;
      const int n = ::recv(socket_, chunk, static_cast<int>(want), 0);
      if (n <= 0) break;
      got.insert(got.end(), chunk, chunk + n);
    }
    return got;
  }

  void Vanish() override {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
};

class PeeredLine : public Line {
 public:
  bool Start(const std::string& name, std::string& why) {
    const std::string port = Setting("KQ_TEST_FAR_END_PORT");
    if (port.empty() || name.empty()) {
      why = "no far end to play (KQ_TEST_FAR_END_PORT, KQ_TEST_COM_PORT: windows/lines_under_wine.sh)";
      return false;
    }
    name_ = name;
    return peer_.Connect(port, why);
  }
  const std::string& Name() const override { return name_; }
  Peer& FarEnd() override { return peer_; }

 private:
  SocketPeer peer_;
  std::string name_;
};

std::unique_ptr<Line> MakeComPort(std::string& why) {
  auto line = std::make_unique<PeeredLine>();
  if (line->Start(Setting("KQ_TEST_COM_PORT"), why)) return line;
  return nullptr;
}

std::unique_ptr<Line> MakeNetwork(std::string& why) {
  const std::string port = Setting("KQ_TEST_RFC2217_PORT");
  if (port.empty()) {
    why = "no network port (KQ_TEST_RFC2217_PORT: windows/lines_under_wine.sh)";
    return nullptr;
  }
  auto line = std::make_unique<PeeredLine>();
  if (line->Start("rfc2217://127.0.0.1:" + port, why)) return line;
  return nullptr;
}

// Wine's COM ports let a second opener in, where a Windows driver refuses it.
bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

const std::vector<LineKind>& LineKinds() {
  static const std::vector<LineKind> kinds = {
      {"ComPort", MakeComPort, true, UnderWine() ? 0 : EBUSY, "cannot open", EIO, "error"},
      {"Network", MakeNetwork, true, EBUSY, "in use", ECONNRESET, "closed the connection"},
  };
  return kinds;
}

}  // namespace contract
