#include "bench/bare_exchanges.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "testkit/cpu_time.h"
#include "testkit/ser2net_server.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

bool ReadExactly(int fd, uint8_t* buffer, size_t count) {
  while (count > 0) {
    const ssize_t n = ::read(fd, buffer, count);
    if (n <= 0) return false;
    buffer += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteExactly(int fd, const uint8_t* buffer, size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, buffer, count);
    if (n <= 0) return false;
    buffer += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// Holds bytes back to the line's pace the way the simulated unit does: a frame
// counts as arrived its wire time after it was read, a reply leaves the
// latency and its wire time later. Spins, so that sleeping adds no overshoot
// of its own.
class BarePacer {
 public:
  explicit BarePacer(BarePacing pacing) : pacing_(pacing) {}
  void Pass(size_t bytes) {
    if (pacing_.paced) Hold(kByteTime * static_cast<long>(bytes));
  }
  void Latency() {
    if (pacing_.latency.count() > 0) Hold(pacing_.latency);
  }

 private:
  static constexpr std::chrono::nanoseconds kByteTime{1'000'000'000LL * 10 / 230400};
  void Hold(std::chrono::nanoseconds time) {
    lineFree_ = std::max(lineFree_, Clock::now()) + time;
    while (Clock::now() < lineFree_) {
    }
  }

  BarePacing pacing_;
  Clock::time_point lineFree_{};
};

int OpenRawTerminal(const char* path) {
  const int fd = open(path, O_RDWR | O_NOCTTY);
  termios raw{};
  if (fd < 0 || tcgetattr(fd, &raw) != 0) return -1;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &raw);
  return fd;
}

int ConnectLoopback(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The child's side: answers each frame on the terminal's master.
[[noreturn]] void Answer(int master, const std::vector<Exchange>& exchanges, BarePacing pacing) {
  uint8_t buffer[2048] = {};
  BarePacer pacer(pacing);
  for (const Exchange& e : exchanges) {
    if (!ReadExactly(master, buffer, e.sent)) _exit(1);
    pacer.Pass(e.sent);
    pacer.Latency();
    pacer.Pass(e.received);
    if (!WriteExactly(master, buffer, e.received)) _exit(1);
  }
  // Closing the master at once could drop the last reply before it is read.
  while (::read(master, buffer, sizeof buffer) > 0) {
  }
  _exit(0);
}

}  // namespace

FloorResult BareExchanges(const std::vector<Exchange>& exchanges, BarePacing pacing, bool throughSer2net) {
  FloorResult result;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return result;
  const std::string terminal = ptsname(master);
  kqtest::Ser2netServer server;
  int link = -1;  // this process's end: the terminal, or a connection to ser2net
  if (throughSer2net) {
    std::vector<kqtest::SerialBridge> bridges = {{terminal, false}};
    std::string error;
    if (server.Start(bridges, error)) link = ConnectLoopback(bridges[0].tcpPort);
  } else {
    link = OpenRawTerminal(terminal.c_str());
  }
  if (link < 0) return result;
  const pid_t child = fork();
  if (child < 0) return result;
  if (child == 0) {
    close(link);
    Answer(master, exchanges, pacing);
  }
  close(master);
  uint8_t buffer[2048] = {};
  const double cpu = kqtest::CpuSeconds();
  const Clock::time_point start = Clock::now();
  bool ok = true;
  for (const Exchange& e : exchanges) {
    if (!WriteExactly(link, buffer, e.sent) || !ReadExactly(link, buffer, e.received)) {
      ok = false;
      break;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  result.cpuSeconds = kqtest::CpuSeconds() - cpu;
  close(link);
  int status = 0;
  waitpid(child, &status, 0);
  if (ok && WIFEXITED(status) && WEXITSTATUS(status) == 0) result.seconds = seconds;
  return result;
}

}  // namespace bench
