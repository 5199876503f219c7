#include "testkit/ser2net_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace kqtest {
namespace {

constexpr char kProgram[] = "/usr/sbin/ser2net";
constexpr int kListenWaitMs = 10000;
constexpr int kStopWaitMs = 5000;

std::string Configuration(const std::vector<SerialBridge>& bridges) {
  std::ostringstream out;
  for (size_t i = 0; i < bridges.size(); ++i) {
    const SerialBridge& bridge = bridges[i];
    out << "connection: &bridge" << i << "\n"
        << "  accepter: " << (bridge.rfc2217 ? "telnet(rfc2217),tcp" : "tcp") << ",127.0.0.1,"
        << bridge.tcpPort << "\n"
        << "  connector: serialdev," << bridge.device << ",230400n81,local\n"
        << "  options:\n"
        << "    kickolduser: false\n"
        << "    chardelay: false\n";
  }
  return out.str();
}

// Whether the kernel lists a socket listening on 127.0.0.1:port.
bool Listens(uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, address, remote, state;
    fields >> slot >> address >> remote >> state;
    if (address == local && state == "0A") return true;
  }
  return false;
}

}  // namespace

bool Ser2netServer::Start(std::vector<SerialBridge>& bridges, std::string& error) {
  Stop();
  if (!dir_) dir_ = std::make_unique<TempDir>();
  const std::string& dir = dir_->Path();
  for (SerialBridge& bridge : bridges) {
    if (bridge.tcpPort == 0) bridge.tcpPort = FreeLoopbackPort();
  }
  const std::string config = dir + "/ser2net.yaml";
  std::ofstream(config) << Configuration(bridges);
  const std::string log = dir + "/ser2net.log";
  const std::string pidFile = dir + "/ser2net.pid";
  // Opened before the fork: a child of a process with threads may call
  // nothing that takes a lock (the test bed's library wraps open()).
  const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  pid_ = fork();
  if (pid_ < 0) {
    if (out >= 0) close(out);
    error = "fork failed";
    return false;
  }
  if (pid_ == 0) {
    if (out >= 0) {
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
    execl(kProgram, kProgram, "-n", "-d", "-c", config.c_str(), "-P", pidFile.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  if (out >= 0) close(out);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kListenWaitMs);
  for (const SerialBridge& bridge : bridges) {
    while (!Listens(bridge.tcpPort)) {
      const bool ended = waitpid(pid_, nullptr, WNOHANG) == pid_;
      if (ended || std::chrono::steady_clock::now() > deadline) {
        if (ended) {
          pid_ = -1;
        } else {
          Kill();  // one that is late must not keep the port and the terminal
        }
        error = "ser2net does not listen on port " + std::to_string(bridge.tcpPort) + " (see " + log + ")";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return true;
}

bool Ser2netServer::Stop() { return End(SIGTERM); }
void Ser2netServer::Kill() { End(SIGKILL); }

bool Ser2netServer::End(int signal) {
  if (pid_ <= 0) return true;
  kill(pid_, signal);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
  bool ended = true;
  while (waitpid(pid_, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      ended = false;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
  return ended;
}

std::string LoopbackPortName(uint16_t port) { return "rfc2217://127.0.0.1:" + std::to_string(port); }

uint16_t FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

bool Ser2netInstalled() { return access(kProgram, X_OK) == 0; }

}  // namespace kqtest
