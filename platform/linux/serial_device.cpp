// The serial device on a terminal node: termios raw mode, poll, and flock
// with TIOCEXCL for the exclusive open.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/debug_output.h"
#include "platform/read_deadline.h"
#include "platform/serial_line.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

struct SpeedCode {
  uint32_t baud;
  speed_t code;
};

constexpr SpeedCode kSpeeds[] = {
    {50, B50},         {75, B75},           {110, B110},         {134, B134},
    {150, B150},       {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},     {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},     {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200}, {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool SpeedToCode(uint32_t baud, speed_t& code) {
  for (const SpeedCode& s : kSpeeds) {
    if (s.baud == baud) {
      code = s.code;
      return true;
    }
  }
  return false;
}

uint32_t CodeToSpeed(speed_t code) {
  for (const SpeedCode& s : kSpeeds) {
    if (s.code == code) return s.baud;
  }
  return 0;
}

// A transparent 8-bit path: no echo, no line editing, no signals, no
// translation of CR/LF, no software flow control (it would swallow the bytes
// 0x11 and 0x13). Hardware flow control and the line format stay as they are.
void MakeRaw(termios& t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF | IXANY);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag |= CREAD | CLOCAL;
  // Reads never block (the description is non-blocking); with VTIME not 0
  // one that finds nothing says EAGAIN. Every opener shares these settings
  // and may change them, so no read bound depends on them.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 1;
}

bool IsHangUp(short revents) { return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0; }

// The terminal's exclusive mode outlives the process on a pseudo-terminal
// whose other end stays open: every descriptor that set it is listed here,
// so that an exit from another thread can clear it first. A descriptor is
// listed and made exclusive, and unlisted and closed, under the one lock.
struct HeldDevices {
  std::mutex mutex;
  std::vector<int> fds;
  bool exiting = false;
};

HeldDevices& Held() {
  static HeldDevices held;
  return held;
}

// A terminal node opened exclusively and non-blocking.
class TerminalLine : public SerialLine {
 public:
  using SerialLine::SerialLine;
  ~TerminalLine() override;

  bool Open() override;
  bool GetLineSettings(LineSettings& settings) override;
  bool SetLineSettings(const LineSettings& settings) override;
  bool Write(const uint8_t* bytes, uint32_t count, uint32_t waitMs) override;
  bool Read(uint8_t* buffer, uint32_t count, uint32_t room, uint32_t& received) override;
  bool InputWaiting(uint32_t waitMs, bool& waiting) override;
  void PurgeTransmit() override { ::tcflush(fd_, TCOFLUSH); }
  void PurgeReceive() override { ::tcflush(fd_, TCIFLUSH); }

 private:
  // The reason names the system's text for the error too.
  bool Fail(int error, const char* what) {
    char described[128];
    std::snprintf(described, sizeof described, "%s (%s)", what, std::strerror(error));
    return SerialLine::Fail(error, described);
  }
  bool ReadFailed(int error);
  bool Lock();
  int Await(short events, int waitMs);

  int fd_ = -1;  // non-blocking
  bool countRefusalTraced_ = false;  // the trace says once that the terminal does not count
};

TerminalLine::~TerminalLine() {
  if (fd_ < 0) return;
  HeldDevices& held = Held();
  std::lock_guard<std::mutex> lock(held.mutex);
  held.fds.erase(std::remove(held.fds.begin(), held.fds.end(), fd_), held.fds.end());
  ::ioctl(fd_, TIOCNXCL);  // ENOTTY on devices without the mode: nothing to undo
  ::close(fd_);            // also drops the flock
}

bool TerminalLine::Open() {
  const int fd = ::open(Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(errno, "cannot open");
  fd_ = fd;  // closed by the destructor when the lock fails
  return Lock();
}

// The flock holds against every other opener, root included; TIOCEXCL adds
// the terminal's own exclusive mode where the device has one.
bool TerminalLine::Lock() {
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    return Fail(error, error == EWOULDBLOCK ? "held by another program" : "cannot lock");
  }
  {
    HeldDevices& held = Held();
    std::lock_guard<std::mutex> lock(held.mutex);
    if (held.exiting) return Fail(ECANCELED, "the program is ending");
    if (::ioctl(fd_, TIOCEXCL) != 0 && errno != ENOTTY && errno != EINVAL) {
      return Fail(errno, "cannot make exclusive");
    }
    held.fds.push_back(fd_);
  }
  termios t{};
  if (::tcgetattr(fd_, &t) != 0) return Fail(errno, "not a terminal");
  MakeRaw(t);
  if (::tcsetattr(fd_, TCSANOW, &t) != 0) return Fail(errno, "cannot set raw mode");
  return true;
}
bool TerminalLine::GetLineSettings(LineSettings& settings) {
  termios t{};
  if (::tcgetattr(fd_, &t) != 0) return Fail(errno, "cannot read the line settings");
  settings.baudRate = CodeToSpeed(cfgetospeed(&t));
  switch (t.c_cflag & CSIZE) {
    case CS5: settings.dataBits = 5; break;
    case CS6: settings.dataBits = 6; break;
    case CS7: settings.dataBits = 7; break;
    default: settings.dataBits = 8; break;
  }
  if ((t.c_cflag & PARENB) == 0) {
    settings.parity = 0;
  } else if ((t.c_cflag & CMSPAR) != 0) {
    settings.parity = (t.c_cflag & PARODD) ? 3 : 4;
  } else {
    settings.parity = (t.c_cflag & PARODD) ? 1 : 2;
  }
  settings.stopBits = (t.c_cflag & CSTOPB) ? 2 : 0;
  return true;
}

bool TerminalLine::SetLineSettings(const LineSettings& settings) {
  // In range first: the tables below are indexed by the settings.
  if (!InRange(settings)) return false;
  speed_t code{};
  if (!SpeedToCode(settings.baudRate, code)) return Fail(EINVAL, "speed not supported");
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  // A terminal has no stop size of one and a half.
  if (settings.stopBits == 1) return Fail(EINVAL, "stop bits not supported");

  termios t{};
  if (::tcgetattr(fd_, &t) != 0) return Fail(errno, "cannot read the line settings");
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  t.c_cflag |= kSizes[settings.dataBits - 5];
  static constexpr tcflag_t kParity[] = {0, PARENB | PARODD, PARENB, PARENB | CMSPAR | PARODD,
                                         PARENB | CMSPAR};
  t.c_cflag |= kParity[settings.parity];
  if (settings.stopBits == 2) t.c_cflag |= CSTOPB;
  cfsetispeed(&t, code);
  cfsetospeed(&t, code);
  if (::tcsetattr(fd_, TCSANOW, &t) != 0) return Fail(errno, "cannot write the line settings");

  // tcsetattr succeeds when any part was taken: everything is read back.
  termios back{};
  if (::tcgetattr(fd_, &back) != 0) return Fail(errno, "cannot read the line settings");
  if (cfgetospeed(&back) != code) return Fail(EINVAL, "the driver did not take the speed");
  constexpr tcflag_t kFormat = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
  if ((back.c_cflag & kFormat) != (t.c_cflag & kFormat)) {
    return Fail(EINVAL, "the driver did not take the character format");
  }
  return true;
}

// A terminal with room takes the bytes at once: poll is only needed once its
// queue is full.
bool TerminalLine::Write(const uint8_t* bytes, uint32_t count, uint32_t waitMs) {
  const Clock::time_point start = Clock::now();
  uint32_t sent = 0;
  while (sent < count) {
    const ssize_t n = ::write(fd_, bytes + sent, count - sent);
    if (n > 0) {
      sent += static_cast<uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return Fail(errno, "write failed");
    const int left = MillisLeft(start + Millis(waitMs));
    if (left == 0) return Fail(ETIMEDOUT, "write did not complete in time");
    if (Await(POLLOUT, left) < 0) return false;
  }
  return true;
}

// Every wait is a poll with the time left and every read takes what is
// queued on the non-blocking description: the bound holds whatever VMIN and
// VTIME another opener of the terminal has set (with VMIN above 1 and VTIME
// 0 poll reports bytes only once VMIN are queued, so such a read times out;
// it never outlasts its limits). A read asks for up to room bytes (room is
// at least count), so that bytes queued behind the count come along and the
// caller can tell.
bool TerminalLine::Read(uint8_t* buffer, uint32_t count, uint32_t room, uint32_t& received) {
  ReadDeadline deadline(timeouts_, count);
  while (received < count) {
    // A limit already past still takes what is queued (poll of 0 ms).
    const int ready = Await(POLLIN, deadline.WaitMs());
    if (ready < 0) return false;
    if (ready > 0) {
      const ssize_t n = ::read(fd_, buffer + received, room - received);
      if (n > 0) {
        received += static_cast<uint32_t>(n);
        if (received < count) deadline.BytesCame();
        continue;
      }
      // With VMIN and VTIME both 0 a read that finds nothing gives 0, as
      // does a hung-up line: poll tells them apart.
      if (n == 0 && Await(0, 0) < 0) return false;
      if (n < 0 && errno != EINTR && errno != EAGAIN) return ReadFailed(errno);
    }
    if (deadline.Passed()) break;
  }
  return true;
}

// The bytes are counted in the end, not polled for: with VMIN above 1 poll
// would not report a single byte.
bool TerminalLine::InputWaiting(uint32_t waitMs, bool& waiting) {
  if (waitMs > 0) {
    const int ready = Await(POLLIN, waitMs > INT_MAX ? INT_MAX : static_cast<int>(waitMs));
    if (ready < 0) return false;
    waiting = ready > 0;
    if (waiting) return true;
  }
  int queued = 0;
  if (::ioctl(fd_, FIONREAD, &queued) == 0) {
    waiting = queued > 0;
    return true;
  }
  if (errno != ENOTTY && errno != EINVAL) return Fail(errno, "cannot count the queued bytes");
  // A terminal that does not count (a mocked one says ENOTTY) is looked at
  // with a poll that does not wait: the guard stays on every terminal.
  if (!countRefusalTraced_) {
    countRefusalTraced_ = true;
    char line[320];
    std::snprintf(line, sizeof line,
                  "[COM] %s: the terminal does not count its queued bytes (%s); looking with a poll instead",
                  Path().c_str(), std::strerror(errno));
    DebugOutput(line);
  }
  const int ready = Await(POLLIN, 0);
  if (ready < 0) return false;
  waiting = ready > 0;
  return true;
}

// A pseudo-terminal whose other end closed answers reads with EIO.
bool TerminalLine::ReadFailed(int error) {
  return Fail(error, error == EIO ? "the other end hung up" : "read failed");
}

// Waits up to waitMs (-1: without limit) for the events: 1 when they came,
// 0 when the wait ran out or a signal broke it, -1 on a hang-up, which poll
// reports without the events, or on a failed poll.
int TerminalLine::Await(short events, int waitMs) {
  pollfd p{fd_, events, 0};
  const int ready = ::poll(&p, 1, waitMs);
  if (ready < 0 && errno == EINTR) return 0;
  if (ready < 0) {
    Fail(errno, "poll failed");
    return -1;
  }
  if (ready > 0 && (p.revents & events) != 0) return 1;
  if (ready > 0 && IsHangUp(p.revents)) {
    Fail(EIO, "the other end hung up");
    return -1;
  }
  return 0;
}

}  // namespace

void ReleaseHeldDevicesForExit() {
  HeldDevices& held = Held();
  std::lock_guard<std::mutex> lock(held.mutex);
  held.exiting = true;
  for (int fd : held.fds) ::ioctl(fd, TIOCNXCL);
}

std::unique_ptr<SerialLine> MakeLocalLine(const std::string& path) {
  return std::make_unique<TerminalLine>(path);
}

}  // namespace platform
