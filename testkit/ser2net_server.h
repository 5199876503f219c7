#pragma once
// A real ser2net serving pseudo-terminals on the loopback address, for
// tests of network ports: a configuration file of the test's own, free TCP
// ports, the process started in the foreground and stopped (or killed) by
// the test. No system service is used.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "testkit/temp_dir.h"

namespace kqtest {

struct SerialBridge {
  std::string device;   // the terminal ser2net serves
  bool rfc2217 = true;  // false: plain TCP, no telnet at all
  uint16_t tcpPort = 0;  // 0: a free port is chosen by Start and kept here
};

class Ser2netServer {
 public:
  Ser2netServer() = default;
  ~Ser2netServer() { Stop(); }
  Ser2netServer(const Ser2netServer&) = delete;
  Ser2netServer& operator=(const Ser2netServer&) = delete;

  // Writes the configuration into a scratch folder of its own and starts
  // ser2net; true once every port listens. Ports chosen before are kept, so
  // that a restart serves the same names.
  bool Start(std::vector<SerialBridge>& bridges, std::string& error);
  // SIGTERM (Stop) or SIGKILL (Kill), then the process is reaped; one that
  // has not ended 5 s after SIGTERM is killed, and Stop says false.
  bool Stop();
  void Kill();
  bool Running() const { return pid_ > 0; }

 private:
  bool End(int signal);

  pid_t pid_ = -1;
  std::unique_ptr<TempDir> dir_;  // configuration and log
};

// "rfc2217://127.0.0.1:PORT".
std::string LoopbackPortName(uint16_t port);

// A TCP port of 127.0.0.1 that nothing listens on now.
uint16_t FreeLoopbackPort();

// Whether the ser2net program is installed.
bool Ser2netInstalled();

}  // namespace kqtest
