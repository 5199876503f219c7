// The kinds of line on Linux: a terminal (a pseudo-terminal whose master
// the test holds) and a network port (the real ser2net on the loopback
// address serving such a terminal with RFC 2217).
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "testkit/ser2net_server.h"
#include "tests/platform/line_contract.h"
#include "tests/platform/pty_pair.h"

namespace contract {
namespace {

// The unit's side of a pseudo-terminal.
class MasterSide : public Peer {
 public:
  explicit MasterSide(testpty::PtyPair& pty) : pty_(pty) {}
  bool Send(const Bytes& bytes) override { return pty_.Send(bytes); }
  Bytes Receive(size_t count, int timeoutMs) override { return pty_.Receive(count, timeoutMs); }
  void Vanish() override { pty_.CloseMaster(); }

 private:
  testpty::PtyPair& pty_;
};

class TerminalLine : public Line {
 public:
  const std::string& Name() const override { return pty_.SlavePath(); }
  Peer& FarEnd() override { return master_; }
  bool Ok() const { return pty_.Ok(); }

 private:
  testpty::PtyPair pty_;
  MasterSide master_{pty_};
};

std::unique_ptr<Line> MakeTerminal(std::string& why) {
  auto line = std::make_unique<TerminalLine>();
  if (line->Ok()) return line;
  why = "no pseudo-terminal";
  return nullptr;
}

// The server going away is the far end vanishing; the unit's bytes still
// come and go on the terminal's master.
class ServerSide : public MasterSide {
 public:
  ServerSide(testpty::PtyPair& pty, kqtest::Ser2netServer& server) : MasterSide(pty), server_(server) {}
  void Vanish() override { server_.Kill(); }

 private:
  kqtest::Ser2netServer& server_;
};

class NetworkLine : public Line {
 public:
  bool Start(std::string& why) {
    if (!kqtest::Ser2netInstalled()) {
      why = "ser2net is not installed (scripts/install-deps.sh)";
      return false;
    }
    if (!pty_.Ok()) {
      why = "no pseudo-terminal";
      return false;
    }
    std::vector<kqtest::SerialBridge> bridges = {kqtest::SerialBridge{pty_.SlavePath()}};
    if (!server_.Start(bridges, why)) return false;
    name_ = kqtest::LoopbackPortName(bridges[0].tcpPort);
    return true;
  }
  const std::string& Name() const override { return name_; }
  Peer& FarEnd() override { return side_; }

 private:
  testpty::PtyPair pty_;
  kqtest::Ser2netServer server_;
  ServerSide side_{pty_, server_};
  std::string name_;
};

std::unique_ptr<Line> MakeNetwork(std::string& why) {
  auto line = std::make_unique<NetworkLine>();
  if (line->Start(why)) return line;
  return nullptr;
}

}  // namespace

const std::vector<LineKind>& LineKinds() {
  static const std::vector<LineKind> kinds = {
      {"Terminal", MakeTerminal, false, EWOULDBLOCK, "held by another program", EIO, "hung up"},
      {"Network", MakeNetwork, false, EBUSY, "in use", ECONNRESET, "closed the connection"},
  };
  return kinds;
}

}  // namespace contract
