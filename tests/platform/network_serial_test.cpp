// The serial device on a network port, where it differs from other lines
// (what every line keeps: serial_line_contract_test.cpp): a server that is
// no RFC 2217 server, connects that fail, and servers ser2net cannot stand
// in for (one that refuses the option or the rate, splits every command,
// never answers), played by the test on a socket of its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/debug_output.h"
#include "platform/serial_device.h"
#include "testkit/ser2net_server.h"
#include "tests/platform/read_all.h"
#include "tests/platform/pty_pair.h"

namespace {

using platform::LineSettings;
using platform::SerialDevice;
using platform::Timeouts;
using testpty::PtyPair;
using testpty::ReadAll;
using Clock = std::chrono::steady_clock;
using kqtest::LoopbackPortName;
using kqtest::SerialBridge;
using kqtest::Ser2netServer;
using Bytes = std::vector<uint8_t>;

long MillisSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// What the client sends first: WILL BINARY, DO BINARY, WILL COM-PORT-OPTION.
const Bytes kOffer = {0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x2C};

// Reads what a pseudo-terminal's master gets until it has been quiet for quietMs.
Bytes DrainQuiet(PtyPair& pty, int quietMs) {
  Bytes all;
  for (;;) {
    const Bytes got = pty.Receive(4096, quietMs);
    if (got.empty()) return all;
    all.insert(all.end(), got.begin(), got.end());
  }
}

// Trace lines taken from the debug channel while it lives; tracing as asked.
class TraceLines {
 public:
  explicit TraceLines(bool tracing) {
    platform::SetTraceEnabled(tracing);
    platform::SetDebugSink([this](const char* text) { lines_.push_back(text); });
  }
  ~TraceLines() {
    platform::SetDebugSink({});
    platform::SetTraceEnabled(false);
  }
  bool Has(const std::string& line) const {
    for (const std::string& l : lines_) {
      if (l == line) return true;
    }
    return false;
  }
  const std::vector<std::string>& All() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

// While tracing, each call on a network port leaves a line: what went out
// (16 bytes at most shown) and came in (0xFF once, as the unit sent it), a
// read that found nothing, one that failed with its reason. Not tracing,
// nothing is written.
TEST(NetworkSerialTrace, EachCallLeavesALineOnlyWhileTracing) {
  for (const bool tracing : {false, true}) {
    SCOPED_TRACE(tracing ? "tracing" : "not tracing");
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    std::vector<SerialBridge> bridges = {SerialBridge{pty.SlavePath()}};
    Ser2netServer server;
    std::string error;
    ASSERT_TRUE(server.Start(bridges, error)) << error;
    const std::string name = LoopbackPortName(bridges[0].tcpPort);
    TraceLines trace(tracing);
    SerialDevice device;
    ASSERT_TRUE(device.OpenPath(name)) << device.LastReason();
    ASSERT_TRUE(device.SetTimeouts(Timeouts{0, 0, 100, 0, 0}));
    const uint8_t frame[] = {0xDC, 0xFF};
    ASSERT_TRUE(device.Write(frame, sizeof frame, 1000)) << device.LastReason();
    uint8_t block[20];
    for (uint8_t i = 0; i < sizeof block; ++i) block[i] = i;
    ASSERT_TRUE(device.Write(block, sizeof block, 1000)) << device.LastReason();
    ASSERT_TRUE(pty.Send({0xA5, 0xFF, 0x00}));
    uint8_t reply[3] = {};
    ASSERT_TRUE(ReadAll(device, reply, sizeof reply)) << device.LastReason();
    uint32_t received = 0;
    ASSERT_TRUE(device.Read(reply, 1, received));
    server.Kill();
    EXPECT_FALSE(device.Read(reply, 1, received));
    device.Close();
    if (!tracing) {
      EXPECT_TRUE(trace.All().empty()) << trace.All().front();
      continue;
    }
    for (const std::string& line :
         {"[NET]  open " + name, std::string("[NET]  telnet sent WILL BINARY"),
          std::string("[NET]  telnet received DO COM-PORT-OPTION"),
          std::string("[NET]  rfc2217 sent SET-BAUDRATE 0"),
          std::string("[NET]  time-outs: interval 0 ms, 0 ms a byte and 100 ms"),
          std::string("[NET]  write 2: DC FF"),
          std::string("[NET]  write 20: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ... (+4)"),
          std::string("[NET]  read 1: nothing within the time-outs"),
          "[NET]  read failed: " + name + ": the server closed the connection", "[NET]  close " + name}) {
      EXPECT_TRUE(trace.Has(line)) << line;
    }
    // The unit's bytes as the reads traced them, in order.
    std::string readBytes;
    for (const std::string& line : trace.All()) {
      const size_t colon = line.find(": ");
      if (line.rfind("[NET]  read ", 0) != 0 || line.find("failed") != std::string::npos ||
          line.find("nothing") != std::string::npos) {
        continue;
      }
      readBytes += (readBytes.empty() ? "" : " ") + line.substr(colon + 2);
    }
    EXPECT_EQ(readBytes, "A5 FF 00");
  }
}

// ser2net with a plain TCP accepter: no telnet comes back. The unit behind
// it has seen the client's offer and nothing else.
TEST(NetworkSerialOpen, APlainTcpServerIsNotTakenForRfc2217) {
  PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  std::vector<SerialBridge> bridges = {SerialBridge{pty.SlavePath(), false}};
  Ser2netServer server;
  std::string error;
  ASSERT_TRUE(server.Start(bridges, error)) << error;
  SerialDevice device;
  const auto start = Clock::now();
  EXPECT_FALSE(device.OpenPath(LoopbackPortName(bridges[0].tcpPort)));
  EXPECT_EQ(device.LastErrno(), EPROTO) << device.LastReason();
  EXPECT_LT(MillisSince(start), 5000);
  EXPECT_EQ(DrainQuiet(pty, 300), kOffer);
}

TEST(NetworkSerialOpen, ConnectFailuresAreToldApart) {
  SerialDevice device;
  EXPECT_FALSE(device.OpenPath(LoopbackPortName(kqtest::FreeLoopbackPort())));
  EXPECT_EQ(device.LastErrno(), ECONNREFUSED) << device.LastReason();
  // A label longer than 63 characters fails the look-up on this machine,
  // before any query could leave it.
  EXPECT_FALSE(device.OpenPath("rfc2217://" + std::string(64, 'a') + ".example:4000"));
  EXPECT_EQ(device.LastErrno(), ENOENT) << device.LastReason();
  EXPECT_FALSE(device.OpenPath("rfc2217://127.0.0.1"));
  EXPECT_EQ(device.LastErrno(), EINVAL) << device.LastReason();
  EXPECT_FALSE(device.IsOpen());
}

// A server of the test's own on the loopback address: it takes one client
// and plays a script on the connection.
class ScriptedServer {
 public:
  using Script = std::function<void(int client)>;

  explicit ScriptedServer(Script script, bool accept = true) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 0) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    if (!accept) return;
    thread_ = std::thread([this, script] {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) return;
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      const int on = 1;
      setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      script(client);
      close(client);
    });
  }
  ~ScriptedServer() {
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  std::string Name() const { return LoopbackPortName(port_); }
  uint16_t Port() const { return port_; }

 private:
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

void Put(int fd, const Bytes& bytes) {
  if (!bytes.empty() && send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) return;
}

// Reads for up to waitMs; stops early at the end of the connection.
Bytes Take(int fd, int waitMs) {
  Bytes got;
  const auto end = Clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    const long left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return got;
    uint8_t chunk[512];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return got;
    got.insert(got.end(), chunk, chunk + n);
  }
}

// Answers each COM port request in what the client sent, as a server
// that takes every setting would, but reports the rate as baudRate when
// that is not 0.
void AnswerRequests(int fd, const Bytes& sent, uint32_t baudRate) {
  for (size_t i = 0; i + 4 < sent.size(); ++i) {
    if (sent[i] != 0xFF || sent[i + 1] != 0xFA || sent[i + 2] != 0x2C) continue;
    Bytes answer = {0xFF, 0xFA, 0x2C, static_cast<uint8_t>(sent[i + 3] + 100)};
    size_t at = i + 4;
    for (; at + 1 < sent.size() && !(sent[at] == 0xFF && sent[at + 1] == 0xF0); ++at) {
      answer.push_back(sent[at]);
    }
    if (sent[i + 3] == 1 && baudRate != 0) {
      answer.resize(4);
      for (int shift = 24; shift >= 0; shift -= 8) answer.push_back(static_cast<uint8_t>(baudRate >> shift));
    }
    answer.insert(answer.end(), {0xFF, 0xF0});
    Put(fd, answer);
    i = at;
  }
}

const Bytes kAgree = {0xFF, 0xFD, 0x2C, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00};

// Waits up to waitMs for bytes, then takes what follows them closely.
Bytes TakeSome(int fd, int waitMs) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, waitMs) <= 0) return {};
  return Take(fd, 20);
}

// Plays an agreeing server until the client closes.
void Agree(int fd, uint32_t reportedRate) {
  Put(fd, kAgree);
  for (;;) {
    const Bytes sent = TakeSome(fd, 3000);
    if (sent.empty()) return;
    AnswerRequests(fd, sent, reportedRate);
  }
}

TEST(NetworkSerialScripted, AServerThatRefusesTheComPortOptionIsRefused) {
  ScriptedServer server([](int fd) {
    Put(fd, {0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x00, 0xFF, 0xFE, 0x2C});  // ... DONT COM-PORT-OPTION
    Take(fd, 3000);
  });
  SerialDevice device;
  EXPECT_FALSE(device.OpenPath(server.Name()));
  EXPECT_EQ(device.LastErrno(), EPROTO) << device.LastReason();
}

TEST(NetworkSerialScripted, ARateTheServerDoesNotTakeFailsTheSettings) {
  ScriptedServer server([](int fd) { Agree(fd, 115200); });
  SerialDevice device;
  ASSERT_TRUE(device.OpenPath(server.Name())) << device.LastReason();
  EXPECT_FALSE(device.SetLineSettings(LineSettings{230400, 8, 0, 0}));
  EXPECT_EQ(device.LastErrno(), EINVAL);
  EXPECT_NE(std::string(device.LastReason()).find("115200 bit/s, not 230400"), std::string::npos)
      << device.LastReason();
}

// Every command, suboption and doubled 0xFF arrives split across network
// packets, with options the client does not know and a suboption far
// longer than any it keeps: the data is still exactly what the unit sent.
TEST(NetworkSerialScripted, CommandsSplitAcrossPacketsStillYieldTheData) {
  Bytes stream = {0xFF, 0xFB, 0x01, 0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x18};  // WILL ECHO, WILL SGA, DO TTYPE
  stream.insert(stream.end(), kAgree.begin(), kAgree.end());
  stream.insert(stream.end(), {0xFF, 0xFA, 0x2C, 0x6B, 0x00, 0xFF, 0xF0});  // modem state
  stream.insert(stream.end(), {0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x03, 0x84, 0x00, 0xFF, 0xF0});
  stream.insert(stream.end(), {0xFF, 0xFA, 0x18});
  stream.insert(stream.end(), 300, 0x41);
  stream.insert(stream.end(), {0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xF1});  // long suboption, then NOP
  const Bytes data = {0xFF, 0x01, 0xFF, 0xFF, 0xF0, 0x00};
  const Bytes onWire = {0xFF, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0x00};
  ScriptedServer server([&](int fd) {
    for (uint8_t byte : stream) {
      Put(fd, {byte});
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    Take(fd, 300);  // the client's answers and requests
    for (uint8_t byte : onWire) {
      Put(fd, {byte});
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    Take(fd, 3000);
  });
  SerialDevice device;
  ASSERT_TRUE(device.OpenPath(server.Name())) << device.LastReason();
  ASSERT_TRUE(device.SetTimeouts(Timeouts{500, 100, 2000, 0, 0}));
  Bytes got(data.size());
  ASSERT_TRUE(ReadAll(device, got.data(), static_cast<uint32_t>(got.size()))) << device.LastReason();
  EXPECT_EQ(got, data);
}

// A server whose backlog is full never completes the handshake: the connect
// gives up after its time-out instead of waiting for the system's minutes.
TEST(NetworkSerialScripted, AConnectThatGetsNoAnswerEndsAtItsTimeout) {
  ScriptedServer server([](int) {}, false);
  const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(server.Port());
  ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  SerialDevice device;
  const auto start = Clock::now();
  EXPECT_FALSE(device.OpenPath(server.Name()));
  const long elapsed = MillisSince(start);
  close(filler);
  EXPECT_EQ(device.LastErrno(), ETIMEDOUT) << device.LastReason();
  EXPECT_GE(elapsed, 4900);
  EXPECT_LT(elapsed, 8000);
}

}  // namespace
