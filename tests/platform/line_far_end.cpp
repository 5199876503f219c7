// The far end of a terminal, for the serial line contract under Wine
// (windows/lines_under_wine.sh): a pseudo-terminal whose terminal side is
// linked at LINK (where the prefix's COM port leads) and whose unit side is
// relayed to one TCP connection at a time on 127.0.0.1. This program holds
// the terminal side open itself, so that a port closed and opened again
// keeps its line; once the connection ends, the terminal goes (every opener
// sees the far end vanish) and a new one is made for the next connection,
// which first gets one byte, 'R': its terminal is ready.
//
// usage: line_far_end LINK   prints the TCP port on its first line; ends on
//                            SIGTERM
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

// To the connection (a socket) or to the terminal's unit side.
bool WriteAll(int fd, bool socket, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = socket ? ::send(fd, bytes, count, MSG_NOSIGNAL) : ::write(fd, bytes, count);
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// A pseudo-terminal with its terminal side held open and linked; gone with
// this object.
class Terminal {
 public:
  explicit Terminal(const std::string& link) : link_(link) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const char* path = ::ptsname(master_);
    held_ = path == nullptr ? -1 : ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (held_ < 0 || ::tcgetattr(held_, &raw) != 0) return;
    ::cfmakeraw(&raw);
    ::tcsetattr(held_, TCSANOW, &raw);
    ::unlink(link_.c_str());
    linked_ = ::symlink(path, link_.c_str()) == 0;
  }
  ~Terminal() {
    if (linked_) ::unlink(link_.c_str());
    if (held_ >= 0) ::close(held_);
    if (master_ >= 0) ::close(master_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool Ok() const { return linked_; }
  int UnitSide() const { return master_; }

 private:
  std::string link_;
  int master_ = -1;
  int held_ = -1;
  bool linked_ = false;
};

// Bytes both ways until the connection ends.
void Relay(int connection, int unitSide) {
  pollfd fds[2] = {{connection, POLLIN, 0}, {unitSide, POLLIN, 0}};
  char buffer[4096];
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0 || !WriteAll(fds[1 - i].fd, i == 1, buffer, static_cast<size_t>(n))) return;
    }
  }
}

int Listener(uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 1) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: line_far_end LINK\n");
    return 64;
  }
  uint16_t port = 0;
  const int listener = Listener(port);
  if (listener < 0) {
    std::perror("line_far_end: listen");
    return 1;
  }
  std::printf("%u\n", static_cast<unsigned>(port));
  std::fflush(stdout);
  for (;;) {
    Terminal terminal(argv[1]);
    if (!terminal.Ok()) {
      std::perror("line_far_end: terminal");
      return 1;
    }
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    if (WriteAll(connection, true, "R", 1)) Relay(connection, terminal.UnitSide());
    ::close(connection);
  }
}
